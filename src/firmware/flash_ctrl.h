#pragma once
// Writing controller firmware: restart the controller into its bootloader, check its chip,
// write and verify the application at 0x2000 with bossac, wait for it to come back and ask it
// for its version. Progress goes into the controller flash state.
#include <string>

namespace firmware {

// Maps bossac's write and verify progress onto one bar: the write fills 10 to 60 percent,
// the verify 60 to 95. A new phase begins when bossac reports 0 percent, or less than before
// (bossac 1.9.1 does not print the verify's 0 percent after a write).
class ctrlProgress {
public:
    int next(int pct);

private:
    int phases_ = 0;
    int last_ = -1;
};

// One whole update; reports only through the controller flash state.
void runCtrlFlash();

// Starts `runCtrlFlash` in the background unless an update runs; false when one does.
bool startCtrlFlash();

}  // namespace firmware
