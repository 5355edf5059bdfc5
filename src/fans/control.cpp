#include "fans/control.h"

namespace fans {

// Fan control arrives with its own module; until then the reader calls these and nothing is
// driven, so there is nothing to hand back either.
void setLHMBase(const std::string&) {}
void fanTick(const std::vector<sensors::reading>&, bool, util::SysTime) {}
void releaseFans() {}

}  // namespace fans
