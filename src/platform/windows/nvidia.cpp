#include "platform/nvidia.h"

namespace platform {

// On Windows the cards come with LibreHardwareMonitor's sensor tree.
std::vector<nvidiaGpu> nvidiaGpus() { return {}; }

}  // namespace platform
