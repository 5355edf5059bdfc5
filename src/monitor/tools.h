#pragma once
// Small tools for looking after LibreHardwareMonitor and the background service: running a
// Windows command hidden and with a time limit, where the program and LibreHardwareMonitor
// live, and starting the background service's task with administrator rights.
#include <chrono>
#include <string>
#include <vector>

#include "util/result.h"

namespace monitor {

// The program folder (the folder of the running program's file).
std::string installDir();
// LibreHardwareMonitor's program: "LibreHardwareMonitor\LibreHardwareMonitor.exe" in the
// program folder.
std::string lhmExe();

struct cmdResult {
    std::string output;  // standard output and error together, trimmed of surrounding blanks
    util::Status err;    // a failed start, a non-zero exit, or the time limit passing
};

// Runs a program hidden and without a console, waits at most `limit` (then ends it).
cmdResult runCmd(std::chrono::milliseconds limit, const std::string& program,
                 const std::vector<std::string>& args);

// Whether a TCP connection to host:port is accepted within 700 milliseconds.
bool portOpen(const std::string& address);
// Whether a process with this image name runs (asked of "tasklist").
bool procRunning(const std::string& imageName);

// The scheduled task that starts the background service.
inline constexpr const char* agentTaskName = "Zentrova Helmsdeck\\Reader";

// Asks Windows to run the background service's task with administrator rights (Windows shows
// its permission prompt); returns when the task has been asked to run. The error reads
// "could not start the background service: " and the command's output.
util::Status startAgentElevated();

}  // namespace monitor
