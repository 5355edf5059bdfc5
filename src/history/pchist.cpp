#include "history/pchist.h"

namespace history {

// The PC history arrives with the charts; the reader loop already calls it at its place.
void recordPCSensors(const std::vector<sensors::reading>&, bool, util::SysTime) {}

}  // namespace history
