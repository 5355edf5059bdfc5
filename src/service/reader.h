#pragma once
// The reader loop of the background agent and the serial port list.
#include "service/reader_settings.h"

namespace reader {

// Runs the reader loop until the process ends; with `once` it returns after one tick.
// Returns the process exit status.
int runReader(const ReaderSettings& opts);

// Starts a display worker for every display found (or the -port one) that has none yet and is
// not held by a firmware update.
void startWorkers(const ReaderSettings& opts);

// Prints the serial ports (-list). Returns the process exit status.
int listPorts();

}  // namespace reader
