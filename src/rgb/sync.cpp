/*
 * Mirrors the LED effect of a display onto the PC's controllers. On each pass `syncTick` reads the
 * configuration and the display snapshot, picks the display to follow, turns its settings into a
 * request and hands that to a separate task, unless the same request was applied or failed a short
 * while ago. The task runs `applyProfile` under `rgbMu` and records the outcome in `syncMemory`,
 * which the next pass consults. `syncBusy` admits one apply at a time. `rgbLoop` is independent
 * and shares none of this state.
 */
#include "rgb/sync.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "display/boards.h"
#include "display/registry.h"
#include "rgb/openrgb_install.h"
#include "rgb/sync_files.h"
#include "util/clock.h"
#include "util/format.h"
#include "util/json.h"
#include "util/text.h"

namespace rgb {

namespace {

using namespace std::chrono_literals;

// A steady effect is applied again after this long, so controllers reset by other programs or
// a restarted server come back to it.
constexpr auto refreshAfter = 60s;
// A failed apply of the same request is tried again no sooner than this after it started.
constexpr auto retryAfter = 5s;
constexpr auto keeperEvery = 5s;

const char* const waitingText = "Waiting for a Thermavix display with LED sync (firmware 1.0.5 or later).";
const char* const temperatureText =
    "The display is on its Temperature pattern, which it runs itself. The PC lighting is left as it is.";
const char* const unmirrorableText = "The display's pattern is not one Helmsdeck can mirror.";

// Atomic because the apply task clears it without holding the lock under which `syncTick` tests
// and sets it.
std::atomic<bool> syncBusy{false};

// What the tick and the apply task tell each other, guarded by `mu`. The keys are texts from
// `targetKey`, which are never empty, so an empty key matches no request.
struct syncMemory {
    std::mutex mu;
    std::string lastAppliedKey;
    util::SysTime lastAppliedAt{};
    std::string lastFailedKey;
    util::SysTime lastAttemptAt{};
};
syncMemory& memory() {
    static syncMemory m;
    return m;
}

// Makes the next request go out at once when mirroring resumes, even if it equals the last one
// applied. The failed key stays, so the pause after a failure still holds.
void forgetApplied() {
    std::lock_guard lock(memory().mu);
    memory().lastAppliedKey.clear();
}

// "7\" display on COM5", or "display on COM5" for a board outside the table.
std::string displayName(const display::DispStatus& d) {
    if (const auto* b = display::findBoard(d.Board)) return b->Name + " on " + d.Port;
    return "display on " + d.Port;
}

// The whole request and the display it follows, as one comparable text.
std::string targetKey(const rgbSetting& s, const std::string& masterID) {
    // The display's ID is part of the key, so moving to another display with the same effect still
    // applies again and renews the status line.
    util::ojson o = util::ojson::object();
    o["Devices"] = s.Devices;
    o["Skip"] = s.Skip;
    o["Modes"] = s.Modes;
    o["Colors"] = s.Colors;
    o["Speed"] = s.Speed;
    o["Brightness"] = s.Brightness;
    o["Master"] = masterID;
    return util::toJSON(o);
}

// Takes everything by value, since it normally runs on another thread after `syncTick` has
// returned.
void applyTask(rgbSetting req, std::string key, std::string name, std::string label, std::string note) {
    util::Result<std::string> result;
    {
        // `rgbMu` is released before the memory lock is taken, so a tick never waits on the memory
        // lock for the slow apply.
        std::lock_guard lock(rgbMu());
        result = applyProfile(req);
    }
    {
        std::lock_guard lock(memory().mu);
        if (!result) {
            memory().lastFailedKey = key;
        } else {
            memory().lastFailedKey.clear();
            memory().lastAppliedKey = key;
            memory().lastAppliedAt = util::now();
        }
    }
    if (!result) setSyncStatus("Could not update the PC lighting: " + result.error());
    else setSyncStatus("Following the " + name + ": " + label + note + " (" + *result + ")");
    // Cleared last, so the next pass already sees what this apply achieved.
    syncBusy = false;
}

}  // namespace

hexColor hexOf(std::string_view text) {
    std::string t = util::trim(text);
    std::string_view s = t;
    if (!s.empty() && s.front() == '#') s.remove_prefix(1);
    hexColor c;
    if (s.size() != 6) return c;
    int v[6];
    for (size_t i = 0; i < 6; ++i) {
        const char ch = s[i];
        if (ch >= '0' && ch <= '9') v[i] = ch - '0';
        else if (ch >= 'a' && ch <= 'f') v[i] = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') v[i] = ch - 'A' + 10;
        else return c;
    }
    // Reached only once all six digits are valid, so a failed read leaves zeros. "1a" gives 1 * 16
    // + 10 = 26.
    c.R = v[0] * 16 + v[1];
    c.G = v[2] * 16 + v[3];
    c.B = v[4] * 16 + v[5];
    c.ok = true;
    return c;
}

syncRequest syncTarget(const std::map<std::string, std::string>& settings) {
    syncRequest out;
    auto eff = settings.find("eff");
    // Only one-character codes pass, because the switch looks at the first character alone and
    // would take "10" for '1'.
    if (eff == settings.end() || eff->second.size() != 1) return out;
    std::string c = "#ffffff";
    if (auto col = settings.find("col"); col != settings.end()) {
        // Rewritten in one form, so "FF0000" and "#ff0000" give the same request and cause no
        // second apply. An unreadable colour leaves white.
        if (hexColor h = hexOf(col->second); h.ok) c = util::sprintf("#%02x%02x%02x", h.R, h.G, h.B);
    }
    rgbSetting& s = out.Setting;
    s.Brightness = 100;
    // Each list ends in "Static" and "Direct", so a controller without the animated mode can still
    // show a steady colour.
    switch (eff->second[0]) {
        case '0':
            s.Modes = {"Static", "Direct"};
            s.Colors = {c};
            s.Speed = 50;
            out.Label = "solid " + c;
            break;
        case '1':
            s.Modes = {"Breathing", "Static", "Direct"};
            // This effect ignores "col", so changing the colour on the display does not alter the
            // request.
            s.Colors = {"#00d6a4"};
            s.Speed = 20;
            out.Label = "aurora";
            break;
        case '2':
            s.Modes = {"Breathing", "Static", "Direct"};
            s.Colors = {c};
            s.Speed = 25;
            out.Label = "fade " + c;
            break;
        case '3':
            s.Modes = {"Rainbow", "Spectrum Cycle", "Rainbow Wave", "Color Cycle", "Colour Cycle", "Wave",
                       "Static", "Direct"};
            s.Colors = {"#ffffff"};
            s.Speed = 40;
            out.Label = "rainbow";
            break;
        case '5':
            s.Modes = {"Flashing", "Random Flicker", "Double Flash", "Static", "Direct"};
            s.Colors = {"#ffffff"};
            s.Speed = 30;
            out.Label = "twinkle";
            break;
        default:
            return out;
    }
    out.ok = true;
    return out;
}

// Returns a reference to the stored function, so assigning to it replaces the runner for later
// ticks. The default thread is detached: nobody waits for it, and the task must own all it uses.
syncTaskRunner& syncRunner() {
    static syncTaskRunner run = [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
    return run;
}

void resetSyncState() {
    std::lock_guard lock(memory().mu);
    memory().lastAppliedKey.clear();
    memory().lastFailedKey.clear();
    memory().lastAppliedAt = {};
    memory().lastAttemptAt = {};
    syncBusy = false;
}

// The result points into `displays`, so it is valid only as long as that vector is left unchanged.
const display::DispStatus* syncMaster(const syncCfg& cfg, const std::vector<display::DispStatus>& displays) {
    auto offersSync = [](const display::DispStatus& d) { return d.LSync; };
    if (!cfg.Master.empty())
        for (const auto& d : displays)
            if (d.ID == cfg.Master && offersSync(d)) return &d;
    for (const auto& d : displays)
        if (offersSync(d)) return &d;
    return nullptr;
}

void syncTick() {
    const syncCfg cfg = loadSyncCfg();
    if (!cfg.Enabled) {
        forgetApplied();
        return;
    }

    const auto displays = display::regSnapshot();
    const display::DispStatus* master = syncMaster(cfg, displays);
    if (!master || master->Settings.empty()) {
        setSyncStatus(waitingText);
        forgetApplied();
        return;
    }
    const std::string name = displayName(*master);
    std::string note;
    if (!cfg.Master.empty() && master->ID != cfg.Master)
        note = " (the chosen master is not connected; following the " + name + ")";

    // Tested before `syncTarget`, which would also reject this effect but lead to the less precise
    // status text.
    if (auto eff = master->Settings.find("eff"); eff != master->Settings.end() && util::startsWith(eff->second, "4")) {
        setSyncStatus(temperatureText + note);
        forgetApplied();
        return;
    }
    syncRequest target = syncTarget(master->Settings);
    if (!target.ok) {
        setSyncStatus(unmirrorableText);
        return;
    }
    // Controllers switched off become part of the key, so changing that choice triggers a new
    // apply without waiting for the refresh.
    for (const auto& [device, off] : cfg.Off)
        if (off) target.Setting.Skip.push_back(device);  // the map gives them in byte order
    const std::string key = targetKey(target.Setting, master->ID);

    const auto now = util::now();
    {
        // Testing and setting `syncBusy` under one lock keeps two passes from both starting a
        // task. A changed key bypasses both waits. After an apply that started at 0 s and failed
        // at 2 s, the same request is held back until 5 s.
        std::lock_guard lock(memory().mu);
        auto& m = memory();
        if (syncBusy) return;
        if (key == m.lastAppliedKey && now - m.lastAppliedAt <= refreshAfter) return;
        if (key == m.lastFailedKey && now - m.lastAttemptAt < retryAfter) return;
        syncBusy = true;
        m.lastAttemptAt = now;
    }
    // Called after the lock is released, because a runner that executes the task at once would
    // otherwise block on the same mutex. The captures are copies, as `displays` ends with this
    // call.
    syncRunner()([req = target.Setting, key, name, label = target.Label, note] {
        applyTask(req, key, name, label, note);
    });
}

void rgbLoop() {
    for (;;) {
        util::sleepFor(keeperEvery);
        keepOpenRGBServer();
    }
}

}  // namespace rgb
