// Fuzz target for the chart history lines a display sends: any lines must keep the samples in
// sequence order, without duplicates and within the hour kept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "history/display_hist.h"
#include "util/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    history::histState h;
    for (const auto& line : util::split(std::string_view(reinterpret_cast<const char*>(data), size), '\n'))
        history::histDispatch(h, line);
    if (h.samples.size() > history::maxSamples) std::abort();
    for (size_t i = 1; i < h.samples.size(); ++i)
        if (h.samples[i - 1].Seq >= h.samples[i].Seq) std::abort();
    return 0;
}
