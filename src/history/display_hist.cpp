/*
 * Builds one display's sample history from its text lines and decides when to ask for more.
 * histService starts histQuery, which sends the request and reads until the answer ends;
 * display::dispatch passes the lines to the callback set by bindHistory, and histDispatch updates
 * the histState. So bindHistory has to run first. That state is shared without a lock.
 */
#include "history/display_hist.h"

#include <algorithm>

#include "display/boards.h"
#include "util/format.h"
#include "util/text.h"

namespace history {

namespace {

using namespace std::chrono_literals;

// Below this version the display firmware keeps no history.
constexpr std::string_view firstVersionWithHistory = "1.0.20";
// A display whose count dropped by more than this started counting anew.
constexpr long long restartDrop = 5;
constexpr auto headerLimit = 2500ms;
constexpr auto quietLimit = 3s;
constexpr auto queryLimit = 30s;
constexpr auto queryRead = 50ms;
constexpr auto liveSilence = 6s;
constexpr auto queryAgainAfter = 10s;

long long unixMillis(util::SysTime t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

std::string base36(unsigned long long v) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out;
    do {
        out.insert(out.begin(), digits[v % 36]);
        v /= 36;
    } while (v > 0);
    return out;
}

void onHeader(histState& h, std::string_view pairs) {
    auto kv = display::vxKV(pairs);
    h.supported = 1;
    if (auto p = util::parseInt(kv["period"]); p && *p > 0) h.period = *p;
    const long long up = util::parseInt(kv["up"]).value_or(0);
    // Compared before `up` is overwritten below. An equal or higher count keeps the samples, so a
    // repeated query adds to them.
    if (up < h.up || h.id.empty()) reset(h);  // restarted, or the first header of the connection
    h.up = up;
    h.first = util::parseInt(kv["first"]).value_or(0);
    h.last = util::parseInt(kv["last"]).value_or(0);
    h.downloading = h.last > 0;
    h.dirty = true;
}

void onData(histState& h, std::string_view rest) {
    auto fields = util::split(rest, ',');
    if (fields.size() < 1 + histValues) return;
    auto seq = util::parseInt(fields[0]);
    if (!seq || *seq < 1) return;
    std::array<int32_t, histValues> v;
    for (size_t i = 0; i < histValues; ++i) {
        auto n = util::parseInt(util::trim(fields[i + 1]));
        // Text that is no number, or one outside int32_t, becomes a missing value; the rest of the
        // sample is kept.
        v[i] = n && *n > missingValue && *n <= std::numeric_limits<int32_t>::max()
                   ? static_cast<int32_t>(*n)
                   : missingValue;
    }
    h.supported = 1;
    const auto now = util::now();
    long long t = unixMillis(now);
    if (h.downloading && h.last > 0) {
        // Downloaded samples are dated back from the newest: with `last` 100 and a period of 1000
        // ms, sequence 40 gets a time 60 seconds before now.
        t -= effectivePeriod(h) * (h.last - *seq);
    } else if (!h.samples.empty()) {
        const long long newest = h.samples.back().Seq;
        // With 500 as the newest, 494 starts a new history, 495 to 500 count as late or repeated,
        // and 502 marks a gap.
        if (*seq < newest - restartDrop) {
            reset(h);
            h.gap = true;
        } else if (*seq > newest + 1) {
            h.gap = true;
        }
    }
    add(h, *seq, t, v);
    h.lastData = now;
}

}  // namespace

long long effectivePeriod(const histState& h) { return h.period < 1 ? 1000 : h.period; }

// Period, uptime and support flag stay. The new id no longer matches the one a page holds, so
// historyReply sends it everything.
void reset(histState& h) {
    h.samples.clear();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(util::now().time_since_epoch());
    h.id = base36(static_cast<unsigned long long>(ns.count()));
    h.dirty = true;
}

void add(histState& h, long long seq, long long t, const std::array<int32_t, histValues>& v) {
    histSample s{seq, t, v};
    if (h.samples.empty() || seq > h.samples.back().Seq) {
        h.samples.push_back(s);
    } else {
        // `seq` is not above the last one here, so the search finds an element and `at` can be
        // read.
        auto at = std::lower_bound(h.samples.begin(), h.samples.end(), seq,
                                   [](const histSample& x, long long q) { return x.Seq < q; });
        if (at->Seq == seq) *at = s;
        else h.samples.insert(at, s);
    }
    while (h.samples.size() > maxSamples) h.samples.pop_front();
    h.dirty = true;
}

void histDispatch(histState& h, const std::string& line) {
    std::string_view l(line);
    if (l.starts_with("#HB,")) onHeader(h, l.substr(4));
    else if (l.starts_with("#HE")) {
        h.downloading = false;
        h.dirty = true;
    } else if (l.starts_with("#HD,")) onData(h, l.substr(4));
}

// The callback holds a reference, so `h` has to outlive its use by `dev`.
void bindHistory(display::vxDev& dev, histState& h) {
    dev.historyLine = [&h](const std::string& line) { histDispatch(h, line); };
}

bool histQuery(histState& h, display::vxDev& dev, const display::Channel& ch, long long since,
               const display::LogFn& log) {
    const auto start = util::now();
    h.lastQuery = start;
    // Cleared before asking, so a gap noticed while reading the answer stays set.
    h.gap = false;
    (void)display::writeLine(ch, "#HL,1");
    (void)display::writeLine(ch, since > 0 ? util::sprintf("#HQ,%lld", since) : std::string("#HQ"));
    bool header = false;
    auto lastLine = start;
    for (;;) {
        auto lines = display::read(dev, ch, queryRead);
        const auto now = util::now();
        if (!lines.empty()) lastLine = now;
        bool end = false;
        for (const auto& line : lines) {
            display::dispatch(dev, line, log);
            header = header || line.starts_with("#HB,");
            end = end || line.starts_with("#HE");
        }
        if (end) return true;
        if (dev.lost) return false;  // nothing more can come over a failed port
        // Until a header is seen only the short limit counts, and other lines do not extend it.
        if (!header) {
            if (now - start > headerLimit) return false;
            continue;
        }
        if (now - lastLine > quietLimit || now - start > queryLimit) break;
    }
    // No end line came: what arrived is kept, and clearing this dates later samples by the clock
    // instead of counting back from `last`.
    h.downloading = false;
    return true;
}

void histService(histState& h, display::vxDev& dev, const display::Channel& ch,
                 const display::LogFn& log) {
    if (!dev.started || h.supported < 0) return;
    const auto now = util::now();
    if (h.supported > 0) {
        // A failed query sets `lastQuery` too, so repeats stay over 10 seconds apart; its result
        // is ignored and `supported` remains 1.
        if ((h.gap || now - h.lastData > liveSilence) && now - h.lastQuery > queryAgainAfter)
            histQuery(h, dev, ch, h.samples.empty() ? 0 : h.samples.back().Seq, log);
        return;
    }
    // Checked left to right: without a reply, or with older firmware, no query is sent. A later
    // header or data line can still undo the -1.
    if (!dev.replied || display::verCmp(dev.ver, firstVersionWithHistory) < 0 ||
        !histQuery(h, dev, ch, 0, log)) {
        h.supported = -1;
        h.dirty = true;
        return;
    }
    if (log) log(util::sprintf("chart history: %zu samples downloaded", h.samples.size()));
}

}  // namespace history
