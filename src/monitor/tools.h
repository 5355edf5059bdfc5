#pragma once
// Where the program and LibreHardwareMonitor live, whether a local port answers, and starting
// the background service's task with administrator rights.
#include <functional>
#include <string>

#include "util/result.h"

namespace monitor {

// The program as the system's process list knows it.
inline constexpr const char* lhmProgram = "LibreHardwareMonitor";

// The program folder (the folder of the running program's file).
std::string installDir();
// Where installDir looks; replaceable so that tests can give a folder of their own.
std::function<std::string()>& installDirSource();
// LibreHardwareMonitor's program file in its own folder inside the program folder.
std::string lhmExe();

// Where LibreHardwareMonitor's web server answers.
inline constexpr const char* lhmAddress = "127.0.0.1:8085";

// Whether a TCP connection to host:port is accepted within 700 milliseconds.
bool portOpen(const std::string& address);

// The scheduled task that starts the background service.
inline constexpr const char* agentTaskName = "Zentrova Helmsdeck\\Reader";

// Asks the system to run the background service's task with administrator rights (the user
// sees a permission prompt); returns when the task has been asked to run. The error reads
// "could not start the background service: " and what the system said.
util::Status startAgentElevated();

}  // namespace monitor
