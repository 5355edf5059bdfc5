#pragma once
// Included firmware: the ready firmware files the installation carries in its "firmware"
// folder (VX_BUNDLED_DIR in tests), the newest per display model and one for the controller.
#include <string>
#include <string_view>
#include <vector>

#include "firmware/fw_info.h"
#include "util/json.h"

namespace firmware {

struct bundledFW {
    std::string File;     // file name inside the folder
    std::string Kind;     // "display" or "controller"
    std::string Board;    // display firmware: the board id found inside; controller: empty
    std::string Version;  // the version the checks found
};

// "file", "kind", "board", "version".
util::ojson bundledJSON(const bundledFW& fw);

std::string bundledDir();
// Controller firmware is told by its name: it begins with "thermavixcontroller" in any case.
bool isCtrlFileName(std::string_view name);

struct checkedFile {
    bundledFW fw;     // empty when the file could not be read
    FwInfo info;
    std::string error;  // read error, or "<name> failed the checks: <failing lines>"
};
// Reads one file and checks it as controller or display firmware, by its name.
checkedFile checkFirmwareFile(const std::string& path);

// The files of the folder that pass their checks: the highest version per kind and board
// (the first in name order on a tie), sorted by kind and board.
std::vector<bundledFW> listBundled();

// Selects an included file as the firmware to flash, as the control panel's single request
// does: `file` must be a bare name from `listBundled`.
struct bundledPick {
    bool found = false;  // the name is a listed file
    FwInfo info;         // the stored selection's report
    std::string error;   // reading or storing failed
};
bundledPick selectBundled(const std::string& file);

}  // namespace firmware
