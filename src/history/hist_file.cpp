#include "history/hist_file.h"

#include <charconv>

#include "history/chart_watch.h"
#include "history/file_read.h"
#include "history/hist_write.h"
#include "settings/paths.h"
#include "settings/shared_dir.h"
#include "util/fs.h"
#include "util/json.h"
#include "util/text.h"

namespace history {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view metaPrefix = "#meta ";

long long unixMillis(util::SysTime t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// The longest line: two counts of up to 20 characters, eight values of up to 11, the commas
// and the line feed.
constexpr size_t longestLine = 2 * 20 + histValues * 11 + histValues + 2;

// Writes a sample's line at `w` (room for `longestLine`) and returns its end. A full hour is
// 3,600 lines, written every 2 seconds: written in place, with no string per number.
char* writeSampleLine(char* w, const histSample& s) {
    w = std::to_chars(w, w + 20, s.Seq).ptr;
    *w++ = ',';
    w = std::to_chars(w, w + 20, s.T).ptr;
    for (int32_t v : s.V) {
        *w++ = ',';
        if (v != missingValue) w = std::to_chars(w, w + 11, v).ptr;
    }
    *w++ = '\n';
    return w;
}

// A sample line of the file as the page takes it: sequence, time, the eight values.
std::optional<nlohmann::json> replySample(const std::vector<std::string>& f, long long since) {
    if (f.size() < 2 + histValues) return std::nullopt;
    auto seq = util::parseInt(f[0]);
    if (!seq || *seq <= since) return std::nullopt;
    nlohmann::json row = nlohmann::json::array({*seq, util::parseInt(f[1]).value_or(0)});
    for (size_t i = 0; i < histValues; ++i) {
        auto v = util::parseInt(f[2 + i]);
        if (v) row.push_back(*v);
        else row.push_back(nullptr);
    }
    return row;
}

}  // namespace

std::string histPath(const std::string& displayId) {
    return settings::settingsFile("hist-" + settings::devKey(displayId) + ".txt");
}

std::string histFileText(const histState& h, const std::string& version, util::SysTime now) {
    // A table: its keys come in ascending byte order, as the page reads them.
    nlohmann::json meta{{"supported", h.supported}, {"period", effectivePeriod(h)},
                        {"downloading", h.downloading}, {"first", h.first}, {"last", h.last},
                        {"session", h.id}, {"version", version}, {"saved", unixMillis(now)}};
    std::string out = std::string(metaPrefix) + util::toJSON(meta) + "\n";
    const size_t head = out.size();
    out.resize_and_overwrite(head + h.samples.size() * longestLine, [&](char* p, size_t) {
        char* w = p + head;
        for (const auto& s : h.samples) w = writeSampleLine(w, s);
        return size_t(w - p);
    });
    return out;
}

namespace {

void writeNow(histState& h, const std::string& version, const std::string& displayId, util::SysTime now) {
    h.lastSave = now;
    h.dirty = false;
    settings::ensureSharedDir();
    (void)writeHistory(histPath(displayId), histFileText(h, version, now), h.flushed, now);
}

}  // namespace

void histSave(histState& h, const std::string& version, const std::string& displayId) {
    const auto now = util::now();
    if (!h.dirty || now - h.lastSave < historySaveEvery(now)) return;
    writeNow(h, version, displayId, now);
}

void histSaveLast(histState& h, const std::string& version, const std::string& displayId) {
    if (h.dirty) writeNow(h, version, displayId, util::now());
}

nlohmann::json historyReply(const std::optional<std::string>& file, std::string_view since,
                            std::string_view session) {
    nlohmann::json reply{{"supported", 0}, {"samples", nlohmann::json::array()}};
    std::vector<std::string_view> lines;
    if (file) lines = fileLines(*file);
    size_t from = 0;
    if (!lines.empty() && lines[0].starts_with(metaPrefix)) {
        from = 1;
        auto meta = util::parseJSON(lines[0].substr(metaPrefix.size()));
        if (meta && meta->is_object())
            for (auto it = meta->begin(); it != meta->end(); ++it) reply[it.key()] = nlohmann::json(it.value());
    }
    long long after = util::parseInt(since).value_or(0);
    const auto fileSession = reply.find("session");
    const std::string held = fileSession != reply.end() && fileSession->is_string()
                                 ? fileSession->get<std::string>()
                                 : std::string();
    if (session != held) {
        // The page holds another history: it drops it and takes everything.
        reply["full"] = true;
        after = 0;
    }
    nlohmann::json samples = nlohmann::json::array();
    for (size_t i = from; i < lines.size(); ++i) {
        auto seq = util::parseInt(firstField(lines[i]));
        if (!seq || *seq <= after) continue;
        if (auto row = replySample(util::split(lines[i], ','), after)) samples.push_back(std::move(*row));
    }
    reply["samples"] = std::move(samples);
    return reply;
}

nlohmann::json historyReplyFor(const std::string& displayId, std::string_view since,
                               std::string_view session) {
    return historyReply(readHistoryFile(histPath(displayId)), since, session);
}

}  // namespace history
