#include "history/display_hist.h"

namespace history {

// Chart history arrives with its own module; the worker already calls it at its place.
void histService(const display::Channel&, const display::LogFn&) {}
void histSave(const std::string&) {}

}  // namespace history
