/*
 * Keeps the progress of a flashing run where a worker thread and polling readers can share it. The
 * worker calls begin, then set and log as it goes, and ends with fail or done; readers take a
 * snapshot, a full copy that can be turned into JSON without holding the lock.
 */
#include "firmware/flash_state.h"

namespace firmware {

util::ojson flashStateJSON(const FlashState& s) {
    util::ojson j;
    j["state"] = s.State;
    j["step"] = s.Step;
    j["pct"] = s.Pct;
    j["msg"] = s.Msg;
    j["log"] = s.Log;
    return j;
}

FlashState flashRecord::snapshot() const {
    std::lock_guard lock(mu_);
    return state_;
}

// `change` runs with the mutex held, and the mutex is not recursive: calling set, log or snapshot
// of the same record from inside it would deadlock.
void flashRecord::set(const std::function<void(FlashState&)>& change) {
    std::lock_guard lock(mu_);
    change(state_);
}

void flashRecord::log(std::string line) {
    std::lock_guard lock(mu_);
    state_.Log.push_back(std::move(line));
    // With 61 lines, end minus 60 points at the second, so just the first is erased.
    if (state_.Log.size() > kFlashLogLines)
        state_.Log.erase(state_.Log.begin(), state_.Log.end() - long(kFlashLogLines));
}

bool flashRecord::begin() {
    std::lock_guard lock(mu_);
    if (state_.State == "running") return false;
    state_ = FlashState{"running", "Preparing", 0, "", {}};
    return true;
}

void flashRecord::fail(const std::string& message) {
    // Logged first, so a snapshot that shows "error" already contains this line.
    log("ERROR: " + message);
    set([&](FlashState& s) {
        s.State = "error";
        s.Step.clear();
        s.Msg = message;
    });
}

void flashRecord::done(const std::string& message) {
    set([&](FlashState& s) {
        s.State = "done";
        s.Step.clear();
        s.Pct = 100;
        s.Msg = message;
    });
    log("Done.");
}

flashRecord& displayFlash() {
    static flashRecord r;
    return r;
}

flashRecord& ctrlFlash() {
    static flashRecord r;
    return r;
}

FlashState flashSnapshot() { return displayFlash().snapshot(); }
void flashSet(const std::function<void(FlashState&)>& change) { displayFlash().set(change); }
void flashLog(std::string line) { displayFlash().log(std::move(line)); }

FlashState ctrlFlashSnapshot() { return ctrlFlash().snapshot(); }
void ctrlSet(const std::function<void(FlashState&)>& change) { ctrlFlash().set(change); }
void ctrlLog(std::string line) { ctrlFlash().log(std::move(line)); }

}  // namespace firmware
