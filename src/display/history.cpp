#include "display/history.h"

namespace display {

// Chart history arrives with its own module; the worker already calls it at its place.
void histService(const Channel&, const LogFn&) {}
void histSave(const std::string&) {}

}  // namespace display
