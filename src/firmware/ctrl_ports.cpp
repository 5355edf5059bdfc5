/*
 * Turns the serial port list into controller entries, polls it for a controller in a wanted mode,
 * and asks a running one for its version. Listing, opening and sleeping go through static slots
 * that hold the real functions until replaced, and the slots are looked up at each use, so a
 * replacement takes effect at once. The deadlines read util::now directly, so a replaced sleeper
 * does not shorten them.
 */
#include "firmware/ctrl_ports.h"

#include <algorithm>

#include "display/discovery.h"
#include "util/text.h"

namespace firmware {

namespace {

constexpr std::string_view kVendor = "2886";
constexpr std::string_view kBootProduct = "002F";
constexpr std::string_view kRunningProduct = "802F";
constexpr util::Millis kListEvery{250};
constexpr util::Millis kDtrSettle{1500};
constexpr util::Millis kAnswerWithin{3000};

util::Result<std::unique_ptr<ctrlConn>> openReal(const std::string& name, int baud) {
    platform::SerialSettings s;
    s.baud = baud;
    s.dtr = true;
    s.rts = true;
    return platform::openSerial(name, s);
}

// The version in a "#VR,..." line: what follows "ver=" in the last item that starts with it.
std::string versionOf(const std::string& line) {
    // For "#VR,a=1,ver=1.2.3" the result is "1.2.3"; without a "ver=" item it stays empty, which
    // callers treat as no version reported.
    std::string version;
    for (const auto& item : util::split(line, ','))
        if (util::startsWith(item, "ver=")) version = item.substr(4);
    return version;
}

}  // namespace

util::ojson ctrlPortJSON(const ctrlPort& p) {
    util::ojson j;
    j["port"] = p.Name;
    j["boot"] = p.Boot;
    if (!p.SN.empty()) j["sn"] = p.SN;
    return j;
}

util::Result<std::vector<ctrlPort>> scanControllers() {
    auto ports = display::portLister()();
    if (!ports) return util::fail(ports.error());
    std::vector<ctrlPort> out;
    for (const auto& p : *ports) {
        // Upper-casing both ids lets a port reported as "802f" match the constants.
        if (!p.usb || util::toUpper(p.vid) != kVendor) continue;
        const std::string product = util::toUpper(p.pid);
        if (product != kBootProduct && product != kRunningProduct) continue;
        out.push_back({p.name, product == kBootProduct, p.serial});
    }
    // Names compare as text, so COM10 sorts before COM9; waitCtrl takes the first match in this
    // order.
    std::stable_sort(out.begin(), out.end(), [](const ctrlPort& a, const ctrlPort& b) { return a.Name < b.Name; });
    return out;
}

ControllerLister& listControllers() {
    static ControllerLister slot = scanControllers;
    return slot;
}

CtrlPortOpener& openCtrlPort() {
    static CtrlPortOpener slot = openReal;
    return slot;
}

CtrlSleeper& ctrlSleep() {
    static CtrlSleeper slot = util::sleepFor;
    return slot;
}

void useRealControllers() {
    listControllers() = scanControllers;
    openCtrlPort() = openReal;
    ctrlSleep() = util::sleepFor;
}

foundCtrl waitCtrl(bool boot, util::Millis timeout) {
    const auto deadline = util::now() + timeout;
    for (;;) {
        // A failed listing counts as "not there yet" and is retried. The deadline is tested after
        // the scan, so even a zero timeout looks once.
        if (auto ports = listControllers()()) {
            for (const auto& p : *ports)
                if (p.Boot == boot) return {true, p};
        }
        if (util::now() >= deadline) return {};
        ctrlSleep()(kListEvery);
    }
}

ctrlAnswer ctrlVersion(const std::string& port) {
    auto conn = openCtrlPort()(port, 115200);
    if (!conn) return {};
    ctrlConn& c = **conn;
    (void)c.setDTR(true);  // a terminal without modem lines refuses; the question still goes out
    ctrlSleep()(kDtrSettle);
    if (!c.write("#VQ\n")) return {};
    const auto deadline = util::now() + kAnswerWithin;
    c.setReadTimeout(util::Millis(100));
    std::string got;
    char buf[256];
    // An answer may arrive in pieces, so text is gathered until "#VR" has a newline behind it, and
    // anything before it is skipped. The size cap ends the wait on a port that keeps sending.
    while (util::now() < deadline && got.size() < 64 * 1024) {
        auto n = c.read(buf, sizeof buf);
        if (!n) break;
        got.append(buf, *n);
        size_t start = got.find("#VR");
        size_t end = start == std::string::npos ? start : got.find('\n', start);
        if (end != std::string::npos) {
            std::string line = util::trim(got.substr(start, end - start));
            return {versionOf(line), line};
        }
    }
    return {};
}

}  // namespace firmware
