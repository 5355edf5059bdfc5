#include "display/protocol.h"

#include <array>

#include "display/boards.h"
#include "display/choices.h"
#include "util/text.h"

namespace display {

namespace {

using namespace std::chrono_literals;

constexpr size_t kReadChunk = 512;
// Bytes without a line feed beyond this are garbage, not a line.
constexpr size_t kMaxPending = 4096;
constexpr auto kLedPollEvery = 2s;
// What one pass takes in at most; more waits for the next pass.
constexpr int kDrainReads = 64;

std::string trimLine(std::string_view s) {
    auto isTrim = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    size_t b = 0, e = s.size();
    while (b < e && isTrim(s[b])) ++b;
    while (e > b && isTrim(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

// Takes received bytes into the pending ones and cuts off every complete line. Text longer
// than kMaxPending is dropped whole, however the reads happen to split it: its tail after the
// drop would otherwise be read as a line of its own, in place of the next real one.
void takeBytes(vxDev& dev, std::string_view in, std::vector<std::string>& lines) {
    if (dev.skipping) {
        size_t lf = in.find('\n');
        if (lf == std::string_view::npos) return;
        in.remove_prefix(lf + 1);
        dev.skipping = false;
    }
    dev.pending.append(in);
    size_t from = 0;
    for (size_t at; (at = dev.pending.find('\n', from)) != std::string::npos; from = at + 1)
        if (at - from <= kMaxPending)
            lines.push_back(trimLine(std::string_view(dev.pending).substr(from, at - from)));
    dev.pending.erase(0, from);
    if (dev.pending.size() > kMaxPending) {
        dev.pending.clear();
        dev.skipping = true;
    }
}

// One read that waits up to `wait`; its complete lines go to `lines`. The bytes read, 0 when
// none came or the read failed (the display is then marked lost).
size_t readInto(vxDev& dev, const Channel& ch, util::Millis wait, std::vector<std::string>& lines) {
    std::array<char, kReadChunk> buf;
    auto n = ch.read(buf.data(), buf.size(), std::max(wait, util::Millis{0}));
    if (!n) {
        dev.lost = true;
        return 0;
    }
    takeBytes(dev, std::string_view(buf.data(), *n), lines);
    return *n;
}

std::string_view pairsOf(std::string_view line) { return line.size() > 4 ? line.substr(4) : ""; }

void onVersion(vxDev& dev, const std::string& line, const LogFn&) {
    auto kv = vxKV(pairsOf(line));
    dev.replied = true;
    dev.ver = kv["ver"];
    dev.board = util::toUpper(kv["board"]);
    auto it = kv.find("lsync");
    dev.lsync = it != kv.end() && util::startsWith(it->second, "1");
}

void onLedSettings(vxDev& dev, const std::string& line, const LogFn&) {
    dev.settings = vxKV(pairsOf(line));
    ++dev.rev;
}

void onLedChanged(vxDev& dev, const std::string& line, const LogFn& log) {
    onLedSettings(dev, line, log);
    if (log) log("LED settings changed on the display");
}

// Chart history lines belong to the chart history kept beside this state.
void onHistory(vxDev& dev, const std::string& line, const LogFn&) {
    if (dev.historyLine) dev.historyLine(line);
}

struct Handler {
    std::string_view prefix;
    void (*take)(vxDev&, const std::string&, const LogFn&);
};

// Incoming messages by prefix; the first match takes the line, others are ignored.
const std::array<Handler, 4> kHandlers = {{
    {"#VR,", onVersion},
    {"#H", onHistory},
    {"#LS,", onLedSettings},
    {"#LE,", onLedChanged},
}};

}  // namespace

std::map<std::string, std::string> vxKV(std::string_view pairs) {
    std::map<std::string, std::string> out;
    for (const auto& piece : util::split(pairs, ',')) {
        auto eq = piece.find('=');
        if (eq == std::string::npos) continue;
        out[piece.substr(0, eq)] = piece.substr(eq + 1);
    }
    return out;
}

std::vector<std::string> drain(vxDev& dev, const Channel& ch) {
    std::vector<std::string> lines;
    // A read that does not fill its buffer has taken all there was.
    for (int i = 0; i < kDrainReads; ++i)
        if (readInto(dev, ch, util::Millis{0}, lines) < kReadChunk) break;
    return lines;
}

std::vector<std::string> read(vxDev& dev, const Channel& ch, util::Millis d) {
    std::vector<std::string> lines;
    const auto deadline = util::now() + d;
    do readInto(dev, ch, std::chrono::ceil<util::Millis>(deadline - util::now()), lines);
    while (!dev.lost && util::now() < deadline);
    return lines;
}

void dispatch(vxDev& dev, const std::string& line, const LogFn& log) {
    for (const auto& h : kHandlers) {
        if (util::startsWith(line, h.prefix)) {
            h.take(dev, line, log);
            return;
        }
    }
}

bool expect(vxDev& dev, const Channel& ch, std::string_view prefix, const LogFn& log) {
    const auto deadline = util::now() + dev.replyLimit;
    for (auto now = util::now(); now < deadline; now = util::now()) {
        // The read comes back as soon as the display says something.
        std::vector<std::string> batch;
        readInto(dev, ch, std::chrono::ceil<util::Millis>(deadline - now), batch);
        for (const auto& line : batch) {
            dispatch(dev, line, log);
            // Lines after the answer in the same batch are left undispatched.
            if (util::startsWith(line, prefix)) return true;
        }
        // Over a port that failed no answer can come.
        if (dev.lost) return false;
    }
    return false;
}

void handshake(vxDev& dev, const Channel& ch, const LogFn& log) {
    read(dev, ch, 30ms);  // whatever the display printed before we asked
    // Write errors are left to the worker's next tile line, which notices a lost display.
    (void)writeLine(ch, "#VQ");
    if (!expect(dev, ch, "#VR,", log)) {
        (void)writeLine(ch, "#VQ");
        expect(dev, ch, "#VR,", log);
    }
    if (dev.lsync) {
        (void)writeLine(ch, "#LQ");
        expect(dev, ch, "#LS,", log);
        dev.lastLedPoll = util::now();
        if (log) log(boardName(dev.board) + ", firmware " + dev.ver + ", LED sync available");
    }
}

void service(vxDev& dev, const Channel& ch, const LogFn& log) {
    if (!dev.started) {
        dev.started = true;
        handshake(dev, ch, log);
        return;
    }
    for (const auto& line : drain(dev, ch)) dispatch(dev, line, log);
    if (dev.lsync && util::now() - dev.lastLedPoll > kLedPollEvery) {
        dev.lastLedPoll = util::now();
        (void)writeLine(ch, "#LQ");
        expect(dev, ch, "#LS,", log);
    }
}

void regFromDev(DispStatus& entry, const vxDev& dev) {
    entry.Reported = dev.board;
    entry.Version = dev.ver;
    entry.Replied = dev.replied;
    entry.LSync = dev.lsync;
    entry.Settings = dev.settings;
    entry.Rev = dev.rev;
    entry.Ready = dev.started;
}

void regConnect(const portInfo& port) {
    std::string chosen = chosenBoard(port.ID);  // read before taking the registry lock
    regUpdate(port.ID, [&](DispStatus& e) {
        e.Port = port.Name;
        e.Chosen = chosen;
    });
}

void regPublish(const portInfo& port, const vxDev& dev) {
    std::string chosen = chosenBoard(port.ID);
    regUpdate(port.ID, [&](DispStatus& e) {
        e.Port = port.Name;
        regFromDev(e, dev);
        e.Chosen = chosen;
    });
}

}  // namespace display
