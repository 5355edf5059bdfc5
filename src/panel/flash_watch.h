#pragma once
// Whether a display is being flashed right now, so that the control panel does not end in the
// middle of it.

namespace panel {

// The display flash state is "running".
bool displayFlashRunning();

}  // namespace panel
