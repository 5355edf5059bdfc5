/*
 * Both entry points write a one-line notice to standard error and return 1 as their result.
 */
#include "reader/reader.h"

#include "platform/console.h"

namespace reader {

int runReader(app::options opts) {
    platform::writeStderr("reader loop: not available in this build yet\n");
    return 1;
}

int listPorts() {
    platform::writeStderr("serial port list: not available in this build yet\n");
    return 1;
}

}  // namespace reader
