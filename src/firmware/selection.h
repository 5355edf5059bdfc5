#pragma once
// The selected firmware files in the settings folder's "firmware" folder: the display firmware
// ("selected.bin" and its name in "selected.name") and the controller firmware
// ("controller.bin" and "controller.name"). A file is kept only when it passes its checks, and
// it is checked again whenever it is read back.
#include <string>
#include <string_view>

#include "firmware/fw_info.h"
#include "util/result.h"

namespace firmware {

std::string fwDir();
std::string fwSelPath();
std::string fwMetaPath();
std::string ctrlSelPath();
std::string ctrlMetaPath();

// The report of a stored upload and the error of writing it (none when the file was refused:
// a refused file is not an error, its report says why).
struct stored {
    FwInfo info;
    util::Status status;
};

// Checks a display firmware file; keeps it as the selection when it passes, else clears the
// selection.
stored storeSelectedFirmware(std::string_view bytes, const std::string& name);
// The selection, checked again; an empty report when there is none. Usable when `.OK`.
FwInfo selectedFirmware();

stored storeCtrlFirmware(std::string_view bytes, const std::string& name);
struct selectedCtrl {
    std::string bytes;
    FwInfo info;  // usable when `.OK`
};
selectedCtrl selectedCtrlFirmware();

// The file name of an upload: the last element of the name the browser sent ('/' and '\'
// both separate), "." when none was sent.
std::string uploadName(const std::string& header);

}  // namespace firmware
