#pragma once
// What the installer does after it has put the programs in place: LibreHardwareMonitor and its
// settings file, the PawnIO driver when asked, the shared data folder opened to all users, and
// the background task that starts the service at every sign-in.
#include <string>

#include "monitor/tools.h"
#include "util/result.h"

namespace setup {

// The scheduled tasks of the product, in the task folder "Zentrova Helmsdeck".
inline constexpr const char* taskLHM = "Zentrova Helmsdeck\\LibreHardwareMonitor";
inline constexpr const char* taskOpenRGB = "Zentrova Helmsdeck\\OpenRGB SDK server";
inline constexpr const char* taskStartup = "Zentrova Helmsdeck\\Startup";
inline constexpr const char* taskReader = monitor::agentTaskName;  // starts the background service

// Every step runs and logs its outcome; none stops the others.
void postInstall(const std::string& installDir, bool pawnio);

// Writes LibreHardwareMonitor's settings file into its folder.
util::Status writeLHMConfig(const std::string& lhmDir);

// Downloads the pinned LibreHardwareMonitor release and unpacks it into `lhmDir` once its
// SHA-256 matched; returns the address it came from.
util::Result<std::string> fetchLHM(const std::string& lhmDir);

// '&', '<' and '>' as XML entities, in one pass; quotes stay.
std::string xmlEsc(const std::string& text);

// The task definition that runs `program` in its own folder as Local System with the highest
// rights at every sign-in: UTF-16 little-endian with its byte-order mark, CR LF line ends.
std::string serviceTaskDocument(const std::string& program);

// Registers `task` from that document ("<error> <first line of the tool's output>" on failure).
util::Status createServiceTask(const std::string& task, const std::string& program);

}  // namespace setup
