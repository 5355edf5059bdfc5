#pragma once
// NVIDIA graphics cards through the driver's management library, loaded at run time where the
// driver installed it. Hosts without it report no cards.
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct nvidiaGpu {
    std::string name;   // "NVIDIA GeForce RTX 4080 SUPER"
    std::string busId;  // PCI address, "00000000:01:00.0": the same across boots
    std::optional<double> tempC;
    std::optional<double> powerW;
    std::optional<double> loadPct;     // graphics engine busy share
    std::optional<double> memLoadPct;  // memory controller busy share
    std::optional<double> fanPct;
    std::optional<double> memUsedMiB;
};

// Every card the library reports, read now; empty when the library is not installed.
std::vector<nvidiaGpu> nvidiaGpus();

}  // namespace platform
