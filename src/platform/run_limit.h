#pragma once
// The time limit a run really gets: the caller's, unless a test program cut every limit.
#include <chrono>

namespace platform {

std::chrono::milliseconds runLimit(std::chrono::milliseconds asked);

}  // namespace platform
