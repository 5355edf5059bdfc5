#pragma once
// The folders the installer's actions work in.
#include <string>

namespace setup {

// The Program Files folder: ProgramW6432 (the 64-bit folder, also for a 32-bit process), else
// ProgramFiles, else "C:\Program Files".
std::string pf();
// The shared data folder: "Zentrova Helmsdeck" in ProgramData, where the settings live too.
std::string progDataDir();
// The installation folder when none is given: "Zentrova Helmsdeck" in the Program Files folder.
std::string defaultInstallDir();

// The installation folder for a -dir value as the installer passes it: without double quotes
// around it, without a trailing separator, "." and ".." resolved. A value that still holds an
// installer property name in square brackets, or a folder without the background program,
// gives the default folder.
std::string cleanInstallDir(const std::string& value);

// The file names of the installed programs.
std::string backgroundProgram();  // "ZentrovaHelmsdeckBackground" with the system's ending
std::string lhmProgramFile();     // "LibreHardwareMonitor" with the system's ending

}  // namespace setup
