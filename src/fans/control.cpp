#include "fans/control.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "fans/curve.h"
#include "fans/headers.h"
#include "fans/store.h"
#include "util/format.h"
#include "util/rewrite.h"

namespace fans {

namespace {

using namespace std::chrono_literals;

// The run state of one header, for the life of the process.
struct fanRun {
    double sent = -1;          // duty accepted by the monitor and in force; -1 when none
    util::SysTime sentAt{};    // when it was accepted
    double cur = -1;           // the duty the curve is moving along; -1 before the first curve pass
    util::SysTime tick{};      // last pass that drove the header in "fixed" or "curve" mode
    util::SysTime lastTemp{};  // last pass in which the curve's sensor gave a temperature
    std::string err;           // last failed request's error; empty after a success
};

std::mutex fanMu;
std::map<std::string, fanRun> fanRuns;  // guarded by fanMu; entries are never removed
util::rewriteMemo<> statusMemo;         // guarded by fanMu

// fanstatus.json is written again without a change this often, so the time it carries is
// never far behind (the panel shows what it says, not when).
constexpr util::Millis statusRefresh{60000};

constexpr auto refreshAfter = 5s;  // a steady duty is sent again after this
constexpr auto holdFor = 5s;       // the last curve duty is held this long without a reading

const char* const notReported = "LibreHardwareMonitor is not reporting this header right now";
const char* const noReading = "no reading from the chosen temperature sensor: running at 100%";

bool zero(util::SysTime t) { return t == util::SysTime{}; }

double seconds(util::SysTime::duration d) { return std::chrono::duration<double>(d).count(); }

// The curve sensor's reading: the first whose sensor id, or else path id, is the chosen key.
const sensors::reading* curveSensor(const std::vector<sensors::reading>& readings, const std::string& key) {
    if (key.empty()) return nullptr;
    for (const auto& r : readings)
        if ((!r.sid.empty() && r.sid == key) || r.id == key) return &r;
    return nullptr;
}

// Moves the curve duty towards this pass's target and returns it: up at once, down by 2
// percentage points per second so that a short dip in temperature does not make the fans
// surge up and down.
double followCurve(fanRun& run, const fanSetting& s, const sensors::reading* sensor, util::SysTime now,
                   fanStatus& st, std::string& reason) {
    if (sensor && sensor->unit == "C") {
        run.lastTemp = now;
        st.Temp = sensor->value;
        double target = curveAt(s.Points, sensor->value);
        double dt = zero(run.tick) ? 1.0 : std::clamp(seconds(now - run.tick), 0.1, 5.0);
        if (run.cur < 0 || target >= run.cur) run.cur = target;
        else run.cur = std::max(target, run.cur - 2 * dt);
        return run.cur;
    }
    if (zero(run.lastTemp) || now - run.lastTemp > holdFor) {
        run.cur = 100;
        reason = noReading;
        return 100;
    }
    return run.cur;
}

std::string valueText(double p) { return std::to_string(static_cast<long long>(p)); }

// One header's share of the pass. Returns true when the header was driven.
bool handleHeader(const std::string& id, const fanSetting& stored, const fanHeader* header,
                  const std::vector<sensors::reading>& readings, bool ok, util::SysTime now,
                  fanStatus& st) {
    fanSetting s = cleanSetting(header && header->Pump, stored);
    fanRun& run = fanRuns.try_emplace(id).first->second;
    st.Mode = s.Mode;
    st.Applied = run.sent;
    st.Time = util::unixSeconds(now);
    st.Target = 0;

    if (s.Mode == "bios") {
        // Handed back once; a failed hand-back is tried again on the next pass.
        if (run.sent >= 0 && ok) {
            if (auto r = lhmSet()(id, ""); r) {
                run.sent = -1;
                run.err.clear();
            } else {
                run.err = r.error();
            }
        }
        st.Applied = run.sent;
        st.Err = run.err;
        return false;
    }
    if (!ok || !header) {
        st.Err = notReported;
        return false;
    }

    double p = s.Pct;
    std::string reason;
    if (s.Mode == "curve") p = followCurve(run, s, curveSensor(readings, s.Sensor), now, st, reason);
    if (p < s.Min) {
        p = s.Min;
        if (reason.empty()) reason = "held at its minimum (" + util::formatFloat(s.Min) + "%)";
    }
    p = wholePercent(p);
    st.Target = p;
    st.Reason = reason;

    if (p != run.sent || now - run.sentAt > refreshAfter) {
        if (auto r = lhmSet()(id, valueText(p)); r) {
            run.sent = p;
            run.sentAt = now;
            run.err.clear();
        } else {
            run.err = r.error();
        }
    }
    st.Applied = run.sent;
    st.Err = run.err;
    return true;
}

// Writes fanstatus.json when what it says, apart from the time of the pass, changed. A failed
// write is repaired by the next pass.
void publishStatus(std::map<std::string, fanStatus>& statuses, util::SysTime now) {
    for (auto& [id, st] : statuses) st.Time = 0;
    std::string key = fanStatusText(statuses);
    const std::string path = fanStatusPath();
    if (!statusMemo.due(path, key, now, statusRefresh)) return;
    for (auto& [id, st] : statuses) st.Time = util::unixSeconds(now);
    if (saveFanStatus(statuses)) statusMemo.wrote(path, std::move(key), now);
}

}  // namespace

void fanTick(const std::vector<sensors::reading>& readings, bool ok, util::SysTime now) {
    std::lock_guard lock(fanMu);
    const auto settings = loadFanConfig();
    std::map<std::string, fanHeader> index;
    if (ok && !settings.empty())
        for (auto& h : discoverHeaders(readings)) index.insert_or_assign(h.ID, std::move(h));

    std::map<std::string, fanStatus> statuses;
    std::vector<std::string> driven;
    for (const auto& [id, stored] : settings) {
        auto it = index.find(id);
        const fanHeader* header = it == index.end() ? nullptr : &it->second;
        fanStatus st;
        if (handleHeader(id, stored, header, readings, ok, now, st)) driven.push_back(id);
        statuses[id] = std::move(st);
    }
    publishStatus(statuses, now);
    for (const auto& id : driven) fanRuns[id].tick = now;
}

void releaseFans() {
    std::lock_guard lock(fanMu);
    for (auto& [id, run] : fanRuns) {
        if (run.sent < 0) continue;
        if (lhmSet()(id, "")) run.sent = -1;
    }
}

void forgetFanRuns() {
    std::lock_guard lock(fanMu);
    fanRuns.clear();
    statusMemo = {};
}

}  // namespace fans
