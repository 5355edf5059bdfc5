// setup-helper: the custom actions of the Windows installer (see setup/helper.h).
#include "platform/env.h"
#include "setup/helper.h"

int main(int argc, char** argv) { return setup::helperMain(platform::programArgs(argc, argv)); }
