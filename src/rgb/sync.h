#pragma once
// The PC's lighting following the LED effect chosen on the display.
namespace rgb {

// One step of lighting sync, run by the reader loop once per tick.
void syncTick();
// Keeps the OpenRGB server alive for lighting; runs for ever on its own thread.
void rgbLoop();

}  // namespace rgb
