#pragma once
// Progress of a flashing run, as the control panel polls it. The display and the controller
// each have one process-wide record with a lock of its own, so both kinds of update can run at
// the same time, each at most once.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "util/json.h"

namespace firmware {

struct FlashState {
    std::string State = "idle";  // "idle", "running", "done" or "error"
    std::string Step;            // what is happening now
    int Pct = 0;                 // progress of the write, 0 to 100
    std::string Msg;             // the final message
    std::vector<std::string> Log;  // the run's last lines, oldest first
};

// "state", "step", "pct", "msg", "log", all always written.
util::ojson flashStateJSON(const FlashState& s);

// The log keeps this many of the latest lines.
inline constexpr size_t kFlashLogLines = 60;

class flashRecord {
public:
    FlashState snapshot() const;
    void set(const std::function<void(FlashState&)>& change);
    // Appends one line, dropping the oldest beyond the last 60.
    void log(std::string line);
    // Resets to the start of a run (State "running", Step "Preparing") unless a run is in
    // progress; false when one is. Test and reset happen under one hold of the lock.
    bool begin();
    // Ends the run: logs "ERROR: " and the message, State "error", Step cleared, Pct kept.
    void fail(const std::string& message);
    // Ends the run successfully with Pct 100 and the message, then logs "Done.".
    void done(const std::string& message);

private:
    mutable std::mutex mu_;
    FlashState state_;
};

flashRecord& displayFlash();
flashRecord& ctrlFlash();

// The display record.
FlashState flashSnapshot();
void flashSet(const std::function<void(FlashState&)>& change);
void flashLog(std::string line);

// The controller record.
FlashState ctrlFlashSnapshot();
void ctrlSet(const std::function<void(FlashState&)>& change);
void ctrlLog(std::string line);

}  // namespace firmware
