// setup-helper as the tests run it when it downloads: the same run (setup::helperMain), with
// the download addresses and digests taken from the environment so that they lead to the
// tests' local server, and every tool's time limit shortened so that a hanging tool is ended
// quickly while the logged limit stays the real one. The product's own program takes none of
// this from its environment: it runs with the highest rights.
//
//   ZH_TEST_LHM_URL, ZH_TEST_LHM_SHA256             LibreHardwareMonitor's pinned archive
//   ZH_TEST_PAWN_PINNED_URL, ZH_TEST_PAWN_PINNED_SHA256, ZH_TEST_PAWN_LATEST_URL, ZH_TEST_PAWN_SIGNER
//   ZH_TEST_ORGB_API, ZH_TEST_ORGB_FIXED_URL, ZH_TEST_ORGB_FIXED_SHA256
//   ZH_TEST_RUN_LIMIT_MS                            the longest any tool may run
#include <cstdlib>

#include "monitor/hwrepair.h"
#include "platform/env.h"
#include "platform/process.h"
#include "rgb/openrgb_install.h"
#include "setup/helper.h"

namespace {

void take(const char* var, std::string& slot) {
    if (std::string v = platform::getEnv(var); !v.empty()) slot = v;
}

}  // namespace

int main(int argc, char** argv) {
    auto& repair = monitor::repairSourcesSlot();
    take("ZH_TEST_LHM_URL", repair.lhmUrl);
    take("ZH_TEST_LHM_SHA256", repair.lhmSha256);
    take("ZH_TEST_PAWN_PINNED_URL", repair.pawnPinnedUrl);
    take("ZH_TEST_PAWN_PINNED_SHA256", repair.pawnPinnedSha256);
    take("ZH_TEST_PAWN_LATEST_URL", repair.pawnLatestUrl);
    take("ZH_TEST_PAWN_SIGNER", repair.pawnSigner);
    auto& orgb = rgb::orgbSourcesSlot();
    take("ZH_TEST_ORGB_API", orgb.releaseApi);
    take("ZH_TEST_ORGB_FIXED_URL", orgb.fallbackUrl);
    take("ZH_TEST_ORGB_FIXED_SHA256", orgb.fallbackSha256);
    if (std::string ms = platform::getEnv("ZH_TEST_RUN_LIMIT_MS"); !ms.empty())
        platform::capRunLimits(std::chrono::milliseconds(std::atoll(ms.c_str())));
    return setup::helperMain(platform::programArgs(argc, argv));
}
