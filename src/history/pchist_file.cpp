/*
 * Keeps the PC history as a text file and answers chart requests from it. `save` and `saveAtStop`
 * go through `write`, which renders the whole history with pcHistText; loadPCHist parses that text
 * back, and pcHistoryReply turns it into JSON without touching the history in memory. Columns
 * carry no names: a value belongs to a sensor only by its position, which follows the order of
 * "series" in the first line, so the writer and both readers must count columns alike.
 */
#include "history/pchist_file.h"

#include <cmath>

#include "history/chart_watch.h"
#include "history/file_read.h"
#include "history/hist_write.h"
#include "settings/paths.h"
#include "settings/shared_dir.h"
#include "util/format.h"
#include "util/fs.h"
#include "util/json.h"
#include "util/json_read.h"
#include "util/text.h"

namespace history {

namespace {

using namespace std::chrono_literals;

// Shared by the writer and both readers: after a change here, files already written load as an
// empty history.
constexpr std::string_view metaPrefix = "#meta ";

util::ojson seriesJSON(const pcSeries& s) {
    util::ojson j;
    j["key"] = s.Key;
    j["label"] = s.Label;
    j["unit"] = s.Unit;
    j["sensor"] = s.Sensor;
    j["slot"] = s.Slot;
    return j;
}

void readSeries(util::jsonFields& f, pcSeries& s) {
    f.get("key", s.Key).get("label", s.Label).get("unit", s.Unit).get("sensor", s.Sensor);
    f.get("slot", s.Slot);
}

void readMeta(util::jsonFields& f, pcHist& h) { f.get("rev", h.Rev).get("series", h.Series, readSeries); }

// The series and revision of a "#meta " line; nothing when it is not one.
std::optional<pcHist> metaOf(std::string_view line) {
    if (!line.starts_with(metaPrefix)) return std::nullopt;
    auto meta = util::parseJSON(line.substr(metaPrefix.size()));
    if (!meta || !meta->is_object()) return std::nullopt;
    pcHist h;
    if (!util::decodeJSON(*meta, h, "history", readMeta)) return std::nullopt;
    return h;
}

}  // namespace

std::string pcHistPath(const std::string& name) {
    return settings::settingsFile("pchist-" + settings::devKey(name) + ".txt");
}

std::string fmtNum(double v) {
    // Halves away from zero, as std::round does.
    return util::formatFloat(std::round(v * 1000) / 1000);
}

std::string pcHistText(const pcHist& h) {
    util::ojson meta;
    meta["rev"] = h.Rev;
    meta["series"] = util::ojson::array();
    for (const auto& s : h.Series) meta["series"].push_back(seriesJSON(s));
    std::string out = std::string(metaPrefix) + util::toJSON(meta) + "\n";
    const size_t n = h.Series.size();
    size_t size = out.size();
    for (const auto& row : h.rows) {
        // Only rows without a line, or with one made for another number of series, are rendered
        // again. A row recorded with two series as "1000,45,7" becomes "1000,45,7," once there is
        // a third: the empty field keeps the columns aligned.
        if (row.line.empty() || row.lineSeries != n) {
            row.line = std::to_string(row.T);
            for (size_t i = 0; i < n; ++i) {
                row.line += ',';
                if (i < row.V.size() && std::isfinite(row.V[i])) row.line += fmtNum(row.V[i]);
            }
            row.lineSeries = n;
        }
        size += row.line.size() + 1;
    }
    out.reserve(size);
    for (const auto& row : h.rows) {
        out += row.line;
        out += '\n';
    }
    return out;
}

namespace {

void write(pcHist& h, const std::string& name, util::SysTime now) {
    // Set whatever the outcome of the write, so after a failed one the next try waits until
    // `dirty` is set again.
    h.saved = now;
    h.dirty = false;
    settings::ensureSharedDir();
    (void)writeHistory(pcHistPath(name), pcHistText(h), h.flushed, now);
}

}  // namespace

void save(pcHist& h, const std::string& name, util::SysTime now) {
    if (!h.dirty || now - h.saved < historySaveEvery(now)) return;
    write(h, name, now);
}

void saveAtStop(pcHist& h, const std::string& name, util::SysTime now) {
    if (!h.dirty) return;
    h.flushed = {};  // a flush is due whatever the last one's age
    write(h, name, now);
}

pcHist loadPCHist(const std::string& name, util::SysTime now) {
    auto file = readHistoryFile(pcHistPath(name));
    if (!file) return {};
    auto lines = util::split(*file, '\n');
    auto h = metaOf(lines.front());
    if (!h) return {};
    // A chart still holding rows under the old revision no longer matches once this history is
    // saved, and pcHistoryReply then sends it every row.
    ++h->Rev;
    for (size_t i = 1; i < lines.size(); ++i) {
        auto f = util::split(lines[i], ',');
        auto t = util::parseInt(f[0]);
        if (!t) continue;
        pcRow row{*t, {}};
        // Counts series, not fields, so `V` gets exactly one value per series: with three series
        // "1000,45,7" gives 45, 7 and NaN, and surplus fields are ignored.
        for (size_t k = 0; k < h->Series.size(); ++k) {
            std::optional<double> v;
            if (k + 1 < f.size()) v = util::parseFloat(f[k + 1]);
            row.V.push_back(v ? *v : std::nan(""));
        }
        h->rows.push_back(std::move(row));
    }
    // The file does not store `active`, so trim sees an empty set here.
    trim(*h, now);
    return std::move(*h);
}

nlohmann::json pcHistoryReply(const std::optional<std::string>& file, std::string_view since,
                              std::string_view rev) {
    nlohmann::json reply{{"series", nlohmann::json::array()}, {"rows", nlohmann::json::array()}};
    std::vector<std::string_view> lines;
    if (file) lines = fileLines(*file);
    if (lines.empty() || !lines[0].starts_with(metaPrefix)) return reply;
    auto meta = util::parseJSON(lines[0].substr(metaPrefix.size()));
    long long fileRev = 0;
    if (meta && meta->is_object()) {
        for (auto it = meta->begin(); it != meta->end(); ++it) reply[it.key()] = nlohmann::json(it.value());
        auto r = meta->find("rev");
        if (r != meta->end() && r->is_number()) fileRev = r->get<long long>();
    }
    long long after = util::parseInt(since).value_or(0);
    // Compared as text, so an empty or malformed `rev` also leads to a full reply.
    if (std::to_string(fileRev) != rev) {
        // The caller holds another revision: it drops what it has and takes every row.
        reply["full"] = true;
        after = 0;
    }
    nlohmann::json rows = nlohmann::json::array();
    for (size_t i = 1; i < lines.size(); ++i) {
        auto t = util::parseInt(firstField(lines[i]));
        // Strictly newer, so a caller passing the time of its last row does not get that row
        // twice: for 5000, rows 4000 and 5000 are skipped and 6000 is sent.
        if (!t || *t <= after) continue;
        auto f = util::split(lines[i], ',');
        nlohmann::json row = nlohmann::json::array({*t});
        for (size_t k = 1; k < f.size(); ++k) {
            auto v = util::parseFloat(f[k]);
            // JSON has no NaN; the null holds the column's place, so "6000,45,,7" becomes
            // [6000,45,null,7].
            if (v && std::isfinite(*v)) row.push_back(*v);
            else row.push_back(nullptr);
        }
        rows.push_back(std::move(row));
    }
    // Assigned after the "#meta " members were copied, so none of them can replace the rows.
    reply["rows"] = std::move(rows);
    return reply;
}

nlohmann::json pcHistoryReplyFor(std::string_view since, std::string_view rev) {
    return pcHistoryReply(readHistoryFile(pcHistPath(pcHistName)), since, rev);
}

}  // namespace history
