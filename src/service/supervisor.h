#pragma once
// The background service's supervisor: the heartbeat in "agent.json", the start gate, starting
// the programs it looks after, and the watcher of the request files.

namespace service {

// Starts the heartbeat, waits at the start gate (run at sign-in on, or a start request from at
// most 30 seconds before the gate began, or later) and marks the service active. With
// `startPrograms` (not when the sensors come from a file) it then starts the programs the
// service looks after and the request watcher.
void supervisorBegin(bool startPrograms);

// Makes sure the PawnIO driver, LibreHardwareMonitor and (when installed) the OpenRGB server
// are there, recording each failure in "agent.json".
void startAll();

// Ends the heartbeat and the request watcher, waits for them and for a requested action under
// way, and forgets the service's record.
// A running process never needs it (the service runs until the process ends); tests use it so
// that no thread outlives them.
void supervisorStop();

}  // namespace service
