#!/usr/bin/env node
// Takes pictures of the control panel page in its main states, as the user's 1100 x 900 app
// window shows them, plus the read-me: node tests/browser/screenshots.mjs [output folder]
// (default build/screenshots). Needs the built program (ZH_BUILD_DIR, default build/linux-debug).
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { BUILD_DIR, REPO, display, startOpenRGB, startRig, writeHistory, writePCHistory } from "./harness.mjs";

const out = path.resolve(process.argv[2] || path.join(REPO, "build", "screenshots"));
fs.mkdirSync(out, { recursive: true });

const SEVEN = display({ id: "SN-7A41C2", port: "COM5", board: "WS7B", version: "1.0.21" });
const SMALL = display({ id: "SN-35B0E9", port: "COM7", board: "SC01", version: "1.0.18" });
const ASKING = display({ id: "PORT-COM9", port: "COM9", board: "", version: "", replied: false });

// The firmware included with the program, for the FIRMWARE pictures.
const FW_BUNDLED = fs.mkdtempSync(path.join(os.tmpdir(), "zh-shots-fw-"));
process.on("exit", () => fs.rmSync(FW_BUNDLED, { recursive: true, force: true }));
const rig = await startRig({ env: { VX_BUNDLED_DIR: FW_BUNDLED } });
const settle = (page, ms = 1500) => page.waitForTimeout(ms);

async function shot(name, setup, act, size) {
  rig.settings.clear();
  await rig.lhm.reset();
  await setup();
  const page = await rig.open(size);
  await settle(page);
  if (act) await act(page);
  const file = path.join(out, name + ".png");
  await page.screenshot({ path: file, fullPage: !!(size && size.full) });
  console.log("wrote " + path.relative(REPO, file));
  await page.context().close();
}

// ---- FANS ---------------------------------------------------------------------------------

const FAN_POINTS = (pairs) => pairs.map(([t, pct]) => ({ t, pct }));
const FAN_CURVE = FAN_POINTS([[30, 25], [40, 30], [50, 40], [60, 55], [70, 70], [85, 100]]);

// A PC whose headers are set in every mode, with what the background service last did.
function fanSettings() {
  const now = Math.floor(Date.now() / 1000);
  const headers = {
    "/gpu-nvidia/0/control/1": { mode: "fixed", pct: 45, min: 30, points: FAN_CURVE, name: "GPU left" },
    "/gpu-nvidia/0/control/2": { mode: "curve", pct: 60, min: 25, sensor: "/gpu-nvidia/0/temperature/2", points: FAN_CURVE, name: "GPU right" },
    "/lpc/nct6687d/0/control/0": { mode: "curve", pct: 60, min: 20, sensor: "/amdcpu/0/temperature/2", linear: true,
      points: FAN_POINTS([[35, 20], [44, 36], [53, 52], [62, 68], [71, 84], [80, 100]]) },
    "/lpc/nct6687d/0/control/1": { mode: "fixed", pct: 70, min: 30, points: FAN_CURVE, name: "Loop pump" },
  };
  const status = {
    "/gpu-nvidia/0/control/1": { mode: "fixed", target: 45, applied: 45, time: now },
    "/gpu-nvidia/0/control/2": { mode: "curve", target: 40, applied: 40, temp: 52.2, time: now },
    "/lpc/nct6687d/0/control/0": { mode: "curve", target: 52, applied: 52, temp: 54.1, time: now },
    "/lpc/nct6687d/0/control/1": { mode: "fixed", target: 70, applied: -1, err: "LibreHardwareMonitor refused the value: the header is in DC mode", time: now },
  };
  fs.writeFileSync(rig.settings.file("fans.json"), JSON.stringify({ headers }));
  fs.writeFileSync(rig.settings.file("fanstatus.json"), JSON.stringify(status));
}

async function fanShots() {
  const open = (page) => page.click('[data-tab="fans"]');
  await shot("11-fans", () => {
    rig.settings.setStatus([SEVEN]);
    rig.settings.setAgent();
    fanSettings();
  }, async (page) => {
    await open(page);
    await settle(page);
  });
  await shot("12-fans-full-page-curve-selected", () => {
    rig.settings.setStatus([SEVEN]);
    rig.settings.setAgent();
    fanSettings();
  }, async (page) => {
    await open(page);
    await settle(page);
    const canvas = page.locator('.fan-card[data-id="/gpu-nvidia/0/control/2"] canvas');
    const b = await canvas.boundingBox();
    // a box around the three middle points of the curve
    await page.mouse.move(b.x + 38 + (b.width - 50) * 0.33, b.y + b.height - 30);
    await page.mouse.down();
    await page.mouse.move(b.x + 38 + (b.width - 50) * 0.7, b.y + 60, { steps: 6 });
    await page.mouse.up();
    await page.mouse.move(0, 0);
  }, { width: 1100, height: 900, full: true });
  await shot("13-fans-no-monitor", async () => {
    await rig.lhm.control("status=500");
  }, async (page) => {
    await open(page);
    await settle(page);
  }, { width: 1100, height: 500 });
}

// ---- CHARTS and BACKGROUND -----------------------------------------------------------------

// An hour of the display's own probes and of the PC's sensors, with a probe unplugged for a while.
function chartHistories() {
  const now = Math.floor(Date.now() / 1000) * 1000;
  const samples = [];
  for (let i = 0; i < 3600; i++) {
    const t = now - (3599 - i) * 1000;
    const warm = 380 + Math.round(60 * Math.sin(i / 420) + 8 * Math.sin(i / 23));
    samples.push([i + 1, t, warm, warm - 25, i > 3000 && i < 3150 ? null : 262 + Math.round(6 * Math.sin(i / 300)), null, 1180, 0, 2400, 0]);
  }
  writeHistory(rig.settings, SEVEN.id, samples, { version: SEVEN.version });
  const series = [
    { key: "load:CPU|CPU LOAD", label: "CPU LOAD", unit: "%", sensor: "load:CPU", slot: -1 },
    { key: "load:GPU|GPU LOAD", label: "GPU LOAD", unit: "%", sensor: "load:GPU", slot: -1 },
    { key: "auto:CPU|CPU", label: "CPU", unit: "°C", sensor: "auto:CPU", slot: 0 },
    { key: "/lpc/nct6687d/0/fan/0|CPU FAN", label: "CPU FAN", unit: "RPM", sensor: "/lpc/nct6687d/0/fan/0", slot: 4 },
  ];
  const rows = [];
  for (let i = 0; i < 3600; i++) {
    const busy = Math.max(0, Math.sin(i / 180));
    rows.push([now - (3599 - i) * 1000, Math.round((8 + 70 * busy + 6 * Math.sin(i / 7)) * 10) / 10,
      Math.round(40 * busy * 10) / 10, Math.round((42 + 30 * busy) * 10) / 10, Math.round(700 + 900 * busy)]);
  }
  writePCHistory(rig.settings, 1, series, rows);
}

// A made-up landscape photo, 3000 x 2000, chosen in the picture editor.
async function choosePhoto(page) {
  const b64 = await page.evaluate(async () => {
    const c = new OffscreenCanvas(3000, 2000);
    const ctx = c.getContext("2d");
    const sky = ctx.createLinearGradient(0, 0, 0, 2000);
    sky.addColorStop(0, "#0b1d3a");
    sky.addColorStop(0.55, "#d9713b");
    sky.addColorStop(1, "#2a1a2e");
    ctx.fillStyle = sky;
    ctx.fillRect(0, 0, 3000, 2000);
    ctx.fillStyle = "#ffd27a";
    ctx.beginPath();
    ctx.arc(1900, 1050, 170, 0, 2 * Math.PI);
    ctx.fill();
    for (const [y, colour] of [[1150, "#3b2440"], [1350, "#24162b"], [1550, "#140c18"]]) {
      ctx.fillStyle = colour;
      ctx.beginPath();
      ctx.moveTo(0, 2000);
      for (let x = 0; x <= 3000; x += 50) ctx.lineTo(x, y + 120 * Math.sin(x / 310 + y) + 60 * Math.sin(x / 97));
      ctx.lineTo(3000, 2000);
      ctx.fill();
    }
    const bytes = new Uint8Array(await (await c.convertToBlob({ type: "image/jpeg", quality: 0.9 })).arrayBuffer());
    let s = "";
    for (let i = 0; i < bytes.length; i += 32768) s += String.fromCharCode(...bytes.subarray(i, i + 32768));
    return btoa(s);
  });
  await page.locator("#bgFile").setInputFiles({ name: "sunset.jpg", mimeType: "image/jpeg", buffer: Buffer.from(b64, "base64") });
  await settle(page, 500);
}

async function chartAndPictureShots() {
  await shot("17-charts-live", () => {
    rig.settings.setStatus([SEVEN]);
    rig.settings.setAgent();
    chartHistories();
  }, async (page) => {
    await page.click('[data-tab="charts"]');
    await settle(page);
    await page.locator('#chartPc [data-series="auto:CPU|CPU"]').click();
    const box = await page.locator("#chartVx canvas").boundingBox();
    await page.mouse.move(box.x + box.width * 0.62, box.y + 150);
    await settle(page, 300);
  }, { width: 1100, height: 900, full: true });
  await shot("18-charts-old-firmware-no-readings", () => {
    rig.settings.setStatus([SMALL]);
    rig.settings.setAgent();
    writeHistory(rig.settings, SMALL.id, [], { supported: -1, version: SMALL.version });
  }, async (page) => {
    await page.click('[data-tab="charts"]');
    await settle(page);
  }, { width: 1100, height: 900, full: true });
  await shot("19-background-sending", () => {
    rig.settings.setStatus([SEVEN]);
    rig.settings.setAgent();
  }, async (page) => {
    await page.click('[data-tab="background"]');
    await choosePhoto(page);
    await page.locator("#bgZoom").fill("120");
    await page.locator("#bgDim").fill("25");
    await page.route("**/api/wallpaper?*", (route) => route.fulfill({ status: 200, body: "queued" }));
    await page.click("#bgSend");
    await settle(page, 500);
    rig.settings.setStatus([{ ...SEVEN, wp: { state: "sending", pct: 64, msg: "sending picture to the display" } }]);
    await settle(page, 2500);
  });
  await shot("20-background-no-model", () => {
    rig.settings.setStatus([ASKING]);
    rig.settings.setAgent();
  }, async (page) => {
    await page.click('[data-tab="background"]');
    await settle(page, 300);
  }, { width: 1100, height: 700 });
}

// ---- RGB ----------------------------------------------------------------------------------

const RGB_STRIP = {
  name: "Lab Strip", type: 4, vendor: "Zentrova Lab", active_mode: 0,
  modes: [
    { name: "Direct", flags: 32, color_mode: 1 },
    { name: "Static", value: 1, flags: 64, colors_min: 1, colors_max: 1, color_mode: 2, colors: [0] },
    { name: "Breathing", value: 2, flags: 83, speed_min: 10, speed_max: 30, brightness_min: 0, brightness_max: 255,
      colors_min: 1, colors_max: 2, direction: 1, color_mode: 2, colors: [255] },
  ],
  zones: [{ name: "Strip", type: 1, leds_min: 1, leds_max: 60, leds_count: 4 }],
  leds: [["LED 1", 0], ["LED 2", 1], ["LED 3", 2], ["LED 4", 3]],
  colors: [0, 0, 0, 0],
  led_alt_names: ["Top", "Right", "Bottom", "Left"],
  flags: 2,
};
const RGB_SEVEN = { ...SEVEN, settings: { eff: "0", col: "3498EF" } };
const RGB_SMALL = { ...SMALL, settings: { eff: "3", col: "FFFFFF" } };

async function rgbShots() {
  const orgb = await startOpenRGB({ extra: [RGB_STRIP] });
  if (!orgb) {
    console.log("skipped the RGB pictures: something else listens on 127.0.0.1:6742");
    return;
  }
  const open = async (page) => {
    await page.click('[data-tab="rgb"]');
    await settle(page);
  };
  try {
    await shot("14-rgb-manual", () => {
      rig.settings.setStatus([RGB_SEVEN]);
      rig.settings.setAgent();
    }, async (page) => {
      await open(page);
      await page.locator('#manModes [data-mode="Breathing"]').click();
      await page.locator("#manControls .rgb-colour").first().fill("#3498ef");
      await settle(page);
      await page.locator("#manStatus").scrollIntoViewIfNeeded();
    });
    await shot("15-rgb-sync-on", () => {
      rig.settings.setStatus([RGB_SEVEN, RGB_SMALL]);
      rig.settings.setAgent();
      fs.writeFileSync(rig.settings.file("rgbsync.json"), JSON.stringify({ enabled: true, off: { "Full 104 key ": true }, master: "" }));
      fs.writeFileSync(rig.settings.file("rgbsync_status.json"), JSON.stringify({
        text: 'Following the 7" display on COM5: solid #3498ef (applied to 2 device(s) [Thermaltake Riing: "Static", ok] [Lab Strip: "Static", ok])',
        time: Math.floor(Date.now() / 1000),
      }));
    }, async (page) => {
      await open(page);
    }, { width: 1100, height: 900, full: true });
    await orgb.down();
    await shot("16-rgb-openrgb-not-running", () => {
      rig.settings.setStatus([RGB_SEVEN]);
      rig.settings.setAgent();
    }, open);
  } finally {
    await orgb.stop();
  }
}

// ---- FIRMWARE -----------------------------------------------------------------------------

function fwImage(kind, ...args) {
  const out = path.join(FW_BUNDLED, ".image.bin");
  execFileSync(path.join(BUILD_DIR, "fw_image"), [kind, out, ...args]);
  const bytes = fs.readFileSync(out);
  fs.rmSync(out);
  return bytes;
}

// A flash in the middle of writing, as esptool reports it.
const FW_RUNNING = {
  state: "running", step: "Flashing on COM5 - do not unplug the display", pct: 46, msg: "",
  log: ['Updating the 7" display on COM5', "Flashing on COM5", "esptool v5.6.0", "Serial port COM5", "Connecting....",
    "Connected to ESP32-S3 on COM5:", "Chip type:          ESP32-S3 (QFN56) (revision v0.2)",
    "Uploading stub flasher...", "Running stub flasher...", "Stub flasher running.", "Changing baud rate to 921600...",
    "Changed.", "Configuring flash size...", "Flash will be erased from 0x00000000 to 0x0001ffff...",
    "Compressed 131072 bytes to 43691..."],
};

async function firmwareShots() {
  for (const f of fs.readdirSync(FW_BUNDLED)) fs.rmSync(path.join(FW_BUNDLED, f));
  fs.writeFileSync(path.join(FW_BUNDLED, "Thermavix_7inch_v1.0.24.bin"), fwImage("display", "board=WS7B", "ver=1.0.24"));
  fs.writeFileSync(path.join(FW_BUNDLED, "Thermavix_3.5inch_v1.0.24.bin"), fwImage("display", "board=SC01", "ver=1.0.24"));
  fs.writeFileSync(path.join(FW_BUNDLED, "ThermavixController_v1.4.0.bin"), fwImage("ctrl", "embed=1.4.0"));
  const open = async (page) => {
    await page.click('[data-tab="firmware"]');
    await settle(page);
  };
  await shot("21-firmware-included", () => {
    rig.settings.setStatus([SEVEN]);
    rig.settings.setAgent();
  }, open, { width: 1100, height: 900, full: true });
  await shot("22-firmware-wrong-model", () => {
    rig.settings.setStatus([SEVEN, SMALL]);
    rig.settings.setAgent();
  }, async (page) => {
    await open(page);
    await page.locator("#fwdInput").setInputFiles({ name: "Thermavix_3.5inch_v1.0.24.bin", mimeType: "application/octet-stream",
      buffer: fwImage("display", "board=SC01", "ver=1.0.24") });
    await page.locator("#fwcInput").setInputFiles({ name: "Thermavix_7inch_v1.0.24.bin", mimeType: "application/octet-stream",
      buffer: Buffer.alloc(2_000_000) });
    await settle(page, 800);
  }, { width: 1100, height: 900, full: true });
  // The flash and the controller's port come from the page's own answers here: a picture of a
  // run in progress with a controller in its bootloader.
  await shot("23-firmware-flashing", () => {
    rig.settings.setStatus([SEVEN]);
    rig.settings.setAgent();
  }, async (page) => {
    await page.route("**/api/flash", (r) => r.fulfill({ contentType: "application/json", body: JSON.stringify(FW_RUNNING) }));
    await page.route("**/api/ctrl/ports", (r) => r.fulfill({ contentType: "application/json",
      body: JSON.stringify({ ports: [{ port: "COM9", boot: true }] }) }));
    await open(page);
  }, { width: 1100, height: 900, full: true });
}

try {
  await shot("01-sensors-one-display", () => {
    rig.settings.setStatus([SEVEN]);
    rig.settings.setAgent();
  });
  await shot("02-sensors-full-page", () => {
    rig.settings.setStatus([SEVEN]);
    rig.settings.setAgent();
  }, async (page) => {
    await page.locator('.tile[data-slot="5"]').click();
  }, { width: 1100, height: 900, full: true });
  await shot("03-two-displays-editing", () => {
    rig.settings.setStatus([SEVEN, SMALL]);
    rig.settings.setAgent();
  }, async (page) => {
    await page.locator('.dcard[data-id="SN-35B0E9"]').click();
    await settle(page);
    await page.locator('.tile[data-slot="2"]').click();
    await page.fill("#edFilter", "vrm");
    await page.locator("#edTitle").fill("VRM MOS");
    await page.mouse.move(0, 0);
    await page.evaluate(() => window.scrollTo(0, 0));
  });
  await shot("04-simple-view", () => {
    rig.settings.setStatus([SEVEN]);
    rig.settings.setAgent();
  }, async (page) => {
    await page.click('[data-view="simple"]');
  });
  await shot("05-monitor-missing", async () => {
    await rig.lhm.control("status=500");
  });
  await shot("06-monitor-installing-driver-error", async () => {
    await rig.lhm.control("status=500");
    rig.settings.setStatus([ASKING]);
    rig.settings.setAgent({ pawnErr: "PawnIO setup ended with exit code 1603.", lhmInst: "working", lhmInstMsg: "Downloading LibreHardwareMonitor 0.9.6..." });
  });
  await shot("07-model-question", () => {
    rig.settings.setStatus([ASKING, SEVEN]);
    rig.settings.setAgent();
  });
  await shot("08-charts-tab-and-small-window", () => {
    rig.settings.setStatus([SMALL]);
  }, async (page) => {
    await page.click('[data-tab="charts"]');
    await settle(page, 300);
    await page.click('[data-tab="sensors"]');
  }, { width: 900, height: 700 });

  await fanShots();
  await chartAndPictureShots();
  await rgbShots();
  await firmwareShots();

  const page = await rig.open();
  await page.goto(rig.url + "readme");
  await page.screenshot({ path: path.join(out, "09-readme.png") });
  await page.screenshot({ path: path.join(out, "10-readme-full.png"), fullPage: true });
  console.log("wrote the read-me pictures");
} finally {
  await rig.stop();
}
