#!/usr/bin/env node
// Lists the controllers of an OpenRGB SDK server through the openrgb-sdk package, a client
// written independently of this program, and prints them as one JSON line:
//   {"protocol": N, "devices": [{"name", "vendor", "type", "activeMode", "modes": [names],
//    "leds": N, "colors": N, "zones": [names]}]}
// The integration tests use it to check that the OpenRGB stand-in speaks the protocol the way
// other clients expect. Usage: node openrgb_sdk_check.mjs PORT
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const { Client } = require("openrgb-sdk");

const port = Number(process.argv[2] || 6742);
// A server that stops answering must not keep the test waiting.
setTimeout(() => {
  process.stderr.write("openrgb-sdk check: no answer in time\n");
  process.exit(2);
}, 20000).unref();

const client = new Client("openrgb-sdk check", port, "127.0.0.1");
try {
  await client.connect(1500);
  const devices = await client.getAllControllerData();
  const out = {
    protocol: client.protocolVersion,
    devices: devices.map((d) => ({
      name: d.name,
      vendor: d.vendor ?? null,
      type: d.type,
      activeMode: d.activeMode,
      modes: d.modes.map((m) => m.name),
      leds: d.leds.length,
      colors: d.colors.length,
      zones: d.zones.map((z) => z.name),
    })),
  };
  process.stdout.write(JSON.stringify(out) + "\n");
  client.disconnect();
} catch (err) {
  process.stderr.write(`openrgb-sdk check: ${err && err.message ? err.message : err}\n`);
  process.exit(1);
}
