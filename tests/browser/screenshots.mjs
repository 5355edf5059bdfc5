#!/usr/bin/env node
// Takes pictures of the control panel page in its main states, as the user's 1100 x 900 app
// window shows them, plus the read-me: node tests/browser/screenshots.mjs [output folder]
// (default build/screenshots). Needs the built program (ZH_BUILD_DIR, default build/linux-debug).
import fs from "node:fs";
import path from "node:path";
import { REPO, display, startRig } from "./harness.mjs";

const out = path.resolve(process.argv[2] || path.join(REPO, "build", "screenshots"));
fs.mkdirSync(out, { recursive: true });

const SEVEN = display({ id: "SN-7A41C2", port: "COM5", board: "WS7B", version: "1.0.21" });
const SMALL = display({ id: "SN-35B0E9", port: "COM7", board: "SC01", version: "1.0.18" });
const ASKING = display({ id: "PORT-COM9", port: "COM9", board: "", version: "", replied: false });

const rig = await startRig();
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

  const page = await rig.open();
  await page.goto(rig.url + "readme");
  await page.screenshot({ path: path.join(out, "09-readme.png") });
  await page.screenshot({ path: path.join(out, "10-readme-full.png"), fullPage: true });
  console.log("wrote the read-me pictures");
} finally {
  await rig.stop();
}
