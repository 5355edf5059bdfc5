#pragma once
// The controller's flashing tool. The Windows installation ships bossac.exe in its "bossac"
// folder, accepted only when its SHA-256 is the one built into the program; elsewhere the
// system's own bossac is used (VX_BOSSAC overrides both).
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace firmware {

// The SHA-256 the shipped bossac.exe must have; empty in builds that ship none.
std::string_view shippedBossacDigest();

util::Result<std::string> findBossac();

// How long one bossac run may take.
inline constexpr std::chrono::minutes kBossacLimit{10};

struct bossacRun {
    std::string output;  // every line, each followed by a line feed
    util::Status status; // the run's error ("exit status 2"), none on a zero exit
};
// Runs bossac; its "] NN% (" progress goes to `progress` (when given), other lines into the
// controller flash log as "  " + line.
bossacRun runBossac(const std::string& tool, const std::vector<std::string>& args,
                    const std::function<void(int pct)>& progress);

}  // namespace firmware
