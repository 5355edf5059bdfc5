#pragma once
// The optional OpenRGB download: the user is asked once during installation, the answer is
// kept in "openrgb.choice" in the shared data folder, and a later action fetches the portable
// Windows build into the installation folder when the answer was yes.
#include <string>

#include "util/result.h"

namespace setup {

// The choice file's path.
std::string choiceFile();
// Asks whether OpenRGB is wanted and records the answer ("1" or "0").
void askOpenRGB();
// True unless the choice file says "0" (a missing or unreadable file means yes).
bool openRGBWanted();
// What a choice file's content says: yes unless it is "0" once white space is trimmed.
bool choiceSaysYes(const std::string& content);

// The download address of the first asset of the latest release whose name holds "Windows_64"
// and ends in ".zip".
util::Result<std::string> openRGBAsset();
// Fetches OpenRGB into `dir`: the latest release's asset when the lookup worked, else the fixed
// 1.1 archive, which is unpacked only when its SHA-256 matches. Returns the address used.
util::Result<std::string> fetchOpenRGB(const std::string& dir);
// The last "OpenRGB.exe" (any letter case) below `dir`, walked in lexical order depth first;
// empty when there is none.
std::string findOpenRGB(const std::string& dir);
// Makes OpenRGB present in the installation folder's "OpenRGB" folder.
void postOpenRGB(const std::string& installDir);

}  // namespace setup
