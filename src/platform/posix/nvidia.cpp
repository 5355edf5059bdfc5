/*
 * Reads the state of the NVIDIA GPUs through NVML, which is looked up at run time, so the program
 * also starts where the library is absent. nvidiaGpus takes a table of function pointers from api,
 * which fills it on the first call and shares it for the rest of the process. If the library, a
 * symbol or the initialisation fails, the result is an empty list, not an error.
 */
#include "platform/nvidia.h"

#include <dlfcn.h>

#include <mutex>

namespace platform {

namespace {

// The few entry points used, as the library declares them (all return 0 on success).
using nvmlDevice = void*;
// NVML writes through pointers to the structs below, so the order, types and array sizes of their
// fields must match the library's own.
struct nvmlUtilization {
    unsigned int gpu;
    unsigned int memory;
};
struct nvmlMemory {
    unsigned long long total, free, used;
};
struct nvmlPciInfo {
    char busIdLegacy[16];
    unsigned int domain, bus, device, pciDeviceId, pciSubSystemId;
    char busId[32];
};

// A failed bind leaves the later pointers null, so ready must be tested before a call through any
// of them.
struct nvmlApi {
    int (*init)() = nullptr;
    int (*count)(unsigned int*) = nullptr;
    int (*handle)(unsigned int, nvmlDevice*) = nullptr;
    int (*name)(nvmlDevice, char*, unsigned int) = nullptr;
    int (*pci)(nvmlDevice, nvmlPciInfo*) = nullptr;
    int (*temperature)(nvmlDevice, int, unsigned int*) = nullptr;
    int (*power)(nvmlDevice, unsigned int*) = nullptr;
    int (*utilization)(nvmlDevice, nvmlUtilization*) = nullptr;
    int (*fan)(nvmlDevice, unsigned int*) = nullptr;
    int (*memory)(nvmlDevice, nvmlMemory*) = nullptr;
    bool ready = false;
};

// dlsym gives an untyped address; F, deduced from the target field, supplies the signature.
template <typename F>
bool bind(void* lib, const char* symbol, F& out) {
    out = reinterpret_cast<F>(dlsym(lib, symbol));
    return out != nullptr;
}

// Loaded and initialised once; the library stays loaded for the life of the process. Only the
// system's library folders are searched (a bare file name).
const nvmlApi& api() {
    static nvmlApi a;
    static std::once_flag once;
    std::call_once(once, [] {
        void* lib = dlopen("libnvidia-ml.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return;
        // The chain stops at the first missing symbol, and init is then not called.
        bool ok = bind(lib, "nvmlInit_v2", a.init) && bind(lib, "nvmlDeviceGetCount_v2", a.count) &&
                  bind(lib, "nvmlDeviceGetHandleByIndex_v2", a.handle) &&
                  bind(lib, "nvmlDeviceGetName", a.name) && bind(lib, "nvmlDeviceGetPciInfo_v3", a.pci) &&
                  bind(lib, "nvmlDeviceGetTemperature", a.temperature) &&
                  bind(lib, "nvmlDeviceGetPowerUsage", a.power) &&
                  bind(lib, "nvmlDeviceGetUtilizationRates", a.utilization) &&
                  bind(lib, "nvmlDeviceGetFanSpeed", a.fan) && bind(lib, "nvmlDeviceGetMemoryInfo", a.memory);
        a.ready = ok && a.init() == 0;
    });
    return a;
}

}  // namespace

std::vector<nvidiaGpu> nvidiaGpus() {
    const nvmlApi& a = api();
    std::vector<nvidiaGpu> out;
    unsigned int n = 0;
    if (!a.ready || a.count(&n) != 0) return out;
    for (unsigned int i = 0; i < n; ++i) {
        nvmlDevice dev = nullptr;
        // A GPU without a handle is left out, so the list can be shorter than n.
        if (a.handle(i, &dev) != 0) continue;
        nvidiaGpu g;
        char name[96] = {};
        if (a.name(dev, name, sizeof name) == 0) g.name = name;
        nvmlPciInfo pci{};
        if (a.pci(dev, &pci) == 0) g.busId = pci.busId;
        // v is shared by the single-number readings and copied only when the call succeeds; a
        // reading the GPU does not support leaves its field as constructed.
        unsigned int v = 0;
        if (a.temperature(dev, 0, &v) == 0) g.tempC = v;  // 0: the GPU die
        // For example, 35500 becomes 35.5.
        if (a.power(dev, &v) == 0) g.powerW = v / 1000.0;  // milliwatts
        if (a.fan(dev, &v) == 0) g.fanPct = v;
        nvmlUtilization u{};
        if (a.utilization(dev, &u) == 0) {
            g.loadPct = u.gpu;
            g.memLoadPct = u.memory;
        }
        nvmlMemory m{};
        // Bytes to MiB: 1073741824 used bytes give 1024.
        if (a.memory(dev, &m) == 0) g.memUsedMiB = m.used / (1024.0 * 1024.0);
        if (g.name.empty()) g.name = "NVIDIA GPU";
        out.push_back(std::move(g));
    }
    return out;
}

}  // namespace platform
