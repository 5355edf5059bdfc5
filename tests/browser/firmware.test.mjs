// The FIRMWARE tab against the real panel: files the page refuses without sending them, the
// checks the server makes, the match between a file and the selected display, the included
// firmware picked by itself, and a display flash through the esptool stand-in onto the display
// simulator, followed to "done" with its log.
import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { BUILD_DIR, REPO, display, eventually, expectText, sent, startRig } from "./harness.mjs";

const work = fs.mkdtempSync(path.join(os.tmpdir(), "zh-fwtab-"));
const bundled = path.join(work, "bundled");
const record = path.join(work, "esptool.jsonl");
fs.mkdirSync(bundled);
process.on("exit", () => fs.rmSync(work, { recursive: true, force: true }));

// A firmware image from the test image builder: fw_image display|ctrl with its switches.
function image(kind, ...args) {
  const out = path.join(work, "image-" + crypto.randomUUID() + ".bin");
  execFileSync(path.join(BUILD_DIR, "fw_image"), [kind, out, ...args]);
  const bytes = fs.readFileSync(out);
  fs.rmSync(out);
  return bytes;
}

function include(name, bytes) {
  fs.writeFileSync(path.join(bundled, name), bytes);
}

const SEVEN = display({ id: "SN-7A41C2", port: "COM5", board: "WS7B", version: "1.0.21" });

let rig;
before(async () => {
  rig = await startRig({
    env: {
      VX_ESPTOOL: path.join(BUILD_DIR, "esptool_standin"),
      VX_BUNDLED_DIR: bundled,
      ZH_ESPTOOL_RECORD: record,
      ZH_ESPTOOL_OPEN_PORT: "1",
      ZH_ESPTOOL_PAUSE_MS: "80",
    },
  });
});
after(async () => {
  await rig.stop();
});
beforeEach(() => {
  rig.settings.clear();
  for (const f of fs.readdirSync(bundled)) fs.rmSync(path.join(bundled, f));
  fs.rmSync(record, { force: true });
  rig.settings.setAgent();
});

async function openFirmware(displays) {
  rig.settings.setStatus(displays);
  const page = await rig.open({ storage: { zh_tab: "firmware" } });
  await eventually(() => page.locator("#fwdSelect").isVisible());
  return page;
}

const checkLines = (page, pre) => page.locator(`#${pre}Checks li`).allTextContents();

describe("files the page refuses", () => {
  // [what, card prefix, size, the one check line, whether it is sent to the server]
  const cases = [
    ["a 17 MB display file", "fwd", 17_000_000, "✗ File size - too large to be display firmware", false],
    ["a 300,000-byte controller file", "fwc", 300_000,
      "✗ File size - larger than the controller's firmware area (240 KB)", false],
    ["a 2 MB controller file", "fwc", 2_000_000,
      "✗ File size - larger than the controller's firmware area (240 KB): this looks like display firmware, use the section above", false],
  ];
  for (const [what, pre, size, line] of cases) {
    test(what + " is refused without an upload", async () => {
      const page = await openFirmware([SEVEN]);
      // Given as a file on disk, which the browser opens itself: a buffer this large would be
      // copied through the browser's protocol, which takes long on a busy machine.
      const file = path.join(fs.mkdtempSync(path.join(work, "big-")), "big.bin");
      fs.writeFileSync(file, Buffer.alloc(size, 0xe9));
      await page.locator(`#${pre}Input`).setInputFiles(file);
      await eventually(async () => (await checkLines(page, pre)).length === 1);
      assert.deepEqual(await checkLines(page, pre), [line]);
      assert.equal(await page.locator(`#${pre}Name`).textContent(), "big.bin");
      assert.ok(await page.locator(`#${pre}Update`).isDisabled());
      await page.waitForTimeout(300);
      assert.deepEqual(sent(page, "POST", pre === "fwd" ? "/api/firmware" : "/api/ctrl/firmware"), []);
      await page.context().close();
    });
  }

  test("a controller file as large as its area is sent and examined by the server", async () => {
    const page = await openFirmware([SEVEN]);
    await page.locator("#fwcInput").setInputFiles({ name: "ThermavixController_v1.4.0.bin",
      mimeType: "application/octet-stream", buffer: image("ctrl", "size=245760") });
    await expectText(page, "#fwcName", "ThermavixController_v1.4.0.bin  (version 1.4.0)");
    assert.deepEqual(await checkLines(page, "fwc"), [
      "✓ File size - 240.0 KB",
      "✓ Start-up stack (RAM) - 0x20008000",
      "✓ Start address (0x2000) - reset handler 0x00002101",
      "✓ Version - version 1.4.0 (from the file name)",
    ]);
    const posts = sent(page, "POST", "/api/ctrl/firmware");
    assert.equal(posts.length, 1);
    // no controller is connected, so the good file cannot be flashed yet
    await expectText(page, "#fwcBadge", "No controller connected by USB");
    assert.equal(await page.locator("#fwcUpdate").textContent(), "UPDATE CONTROLLER TO v1.4.0");
    assert.ok(await page.locator("#fwcUpdate").isDisabled());
    await page.context().close();
  });
});

describe("a display file and the selected display", () => {
  test("a 3.5-inch file with a 7-inch display is refused; the user's file is not replaced by the included one", async () => {
    const small = image("display", "board=SC01", "ver=1.3.0");
    include("Thermavix_7inch_v1.3.0.bin", image("display", "board=WS7B", "ver=1.3.0"));
    include("Thermavix_3.5inch_v1.3.0.bin", small);
    const page = await openFirmware([SEVEN]);
    // the included firmware for the display's model is picked by itself
    await expectText(page, "#fwdIncText", 'Included with Helmsdeck: firmware 1.3.0 for the 7" display (selected)');
    await expectText(page, "#fwdMatch", "✓ Newer than the display's firmware (1.0.21).");
    assert.ok(await page.locator("#fwdUpdate").isEnabled());

    // the user's file has the name of an included one, and is still the user's choice
    await page.locator("#fwdInput").setInputFiles({ name: "Thermavix_3.5inch_v1.3.0.bin",
      mimeType: "application/octet-stream", buffer: small });
    await expectText(page, "#fwdName", "Thermavix_3.5inch_v1.3.0.bin  (version 1.3.0)");
    await expectText(page, "#fwdMatch", '✗ This file is for the 3.5" display, but the selected display is the 7" display. ' +
      "Choose Thermavix_7inch_vX.Y.Z.bin.");
    assert.equal(await page.locator("#fwdMatch").evaluate((n) => getComputedStyle(n).color), "rgb(255, 107, 107)");
    assert.equal(await page.locator("#fwdUpdate").textContent(), "UPDATE DISPLAY TO v1.3.0");
    assert.ok(await page.locator("#fwdUpdate").isDisabled());
    assert.ok((await checkLines(page, "fwd")).every((l) => l.startsWith("✓")));

    // polls go on; the user's choice stands until the user takes the included file again
    await page.waitForTimeout(2000);
    await expectText(page, "#fwdName", "Thermavix_3.5inch_v1.3.0.bin  (version 1.3.0)");
    assert.match(await page.locator("#fwdMatch").textContent(), /^✗ This file is for the 3\.5" display/);
    assert.equal(sent(page, "POST", "/api/firmware/bundled").length, 1);
    await page.click("#fwdUseIncluded");
    await expectText(page, "#fwdIncText", /\(selected\)$/);
    await expectText(page, "#fwdName", "Thermavix_7inch_v1.3.0.bin  (version 1.3.0)");
    assert.ok(await page.locator("#fwdUpdate").isEnabled());
    await page.context().close();
  });

  test("the version line compares part by part", async () => {
    // [file version, what the line says about the display's 1.0.21]
    const cases = [
      ["1.0.100", "✓ Newer than the display's firmware (1.0.21)."],
      ["1.0.21", "This is the version the display already has (1.0.21)."],
      ["1.0.3", "Older than the display's firmware (1.0.21): this would downgrade it."],
    ];
    const page = await openFirmware([SEVEN]);
    for (const [ver, line] of cases) {
      await page.locator("#fwdInput").setInputFiles({ name: "Thermavix_7inch_v" + ver + ".bin",
        mimeType: "application/octet-stream", buffer: image("display", "ver=" + ver) });
      await expectText(page, "#fwdMatch", line);
      assert.ok(await page.locator("#fwdUpdate").isEnabled(), ver);
    }
    await page.context().close();
  });

  test("a damaged file shows its failed checks and cannot be flashed", async () => {
    const page = await openFirmware([SEVEN]);
    await page.locator("#fwdInput").setInputFiles({ name: "broken.bin", mimeType: "application/octet-stream",
      buffer: image("display", "damage") });
    await expectText(page, "#fwdName", "broken.bin");
    const lines = await checkLines(page, "fwd");
    assert.ok(lines.includes("✗ Application image - image checksum is wrong (file damaged)"), lines.join("\n"));
    assert.ok(await page.locator("#fwdMatch").isHidden());
    assert.equal(await page.locator("#fwdUpdate").textContent(), "UPDATE DISPLAY FIRMWARE");
    assert.ok(await page.locator("#fwdUpdate").isDisabled());
    await page.context().close();
  });
});

// The display simulator on a pseudo-terminal, reachable at `link`.
async function startSim(link) {
  const proc = spawn("python3", [path.join(REPO, "tests", "tools", "display_sim.py"), "--link", link, "--quiet"],
    { stdio: ["ignore", "pipe", "inherit"] });
  process.on("exit", () => proc.kill("SIGKILL"));
  await new Promise((resolve, reject) => {
    proc.stdout.once("data", resolve);
    proc.once("exit", (code) => reject(new Error("the display simulator ended with " + code)));
  });
  return proc;
}

test("a flash of the included firmware runs to done with its log, followed from any tab", async () => {
  const firmware = image("display", "board=WS7B", "ver=1.3.0");
  include("Thermavix_7inch_v1.3.0.bin", firmware);
  include("Thermavix_3.5inch_v1.3.0.bin", image("display", "board=SC01", "ver=1.3.0"));
  include("ThermavixController_v1.4.0.bin", image("ctrl"));
  const link = path.join(work, "ttyVX");
  const sim = await startSim(link);
  try {
    rig.settings.setStatus([display({ id: "SN-SIM", port: link, board: "WS7B", version: "1.0.21" })]);
    const page = await rig.open();
    // the display flash is followed from load on; the controllers only while the tab is open
    await eventually(() => sent(page, "GET", "/api/flash").length >= 2);
    assert.deepEqual(sent(page, "GET", "/api/ctrl/ports"), []);
    await page.click('[data-tab="firmware"]');
    await expectText(page, "#fwdBadge", `Updating: 7" display on ${link} (firmware 1.0.21)`);
    await expectText(page, "#fwdIncText", 'Included with Helmsdeck: firmware 1.3.0 for the 7" display (selected)');
    await expectText(page, "#fwcIncText", "Included with Helmsdeck: controller firmware 1.4.0 (selected)");
    await expectText(page, "#fwdUpdate", "UPDATE DISPLAY TO v1.3.0");
    assert.ok(sent(page, "GET", "/api/ctrl/ports").length >= 1);
    assert.ok(await page.locator("#fwdLog").isHidden());

    await page.click("#fwdUpdate");
    assert.deepEqual(page.dialogs, [{ type: "confirm", message:
      `Update the 7" display on ${link} to firmware 1.3.0 now?\n\nDo not unplug the display until it says done.` }]);
    assert.equal(sent(page, "POST", "/api/flash?dev=SN-SIM").length, 1);
    await expectText(page, "#fwdStep", "Preparing");
    assert.ok(await page.locator("#fwdSelect").isDisabled());
    assert.ok(await page.locator("#fwdUpdate").isDisabled());
    // the run goes on while another tab is open
    await page.click('[data-tab="sensors"]');
    await expectText(page, "#fwdStep", `Flashing on ${link} - do not unplug the display`, 15000);
    await page.click('[data-tab="firmware"]');
    await expectText(page, "#fwdStep", "Firmware updated. The display restarts by itself (if the screen stays dark, " +
      "unplug and replug the cable once).", 30000);
    assert.match(await page.locator("#fwdStep").getAttribute("class"), /\bgood\b/);
    assert.equal(await page.locator("#fwdFill").evaluate((n) => n.style.width), "100%");
    assert.ok(await page.locator("#fwdLog").isVisible());
    const log = (await page.locator("#fwdLog").textContent()).split("\n");
    assert.equal(log[0], `Updating the 7" display on ${link}`);
    assert.equal(log.at(-1), "Done.");
    assert.ok(log.includes("esptool v5.6.0"));
    const scrolled = await page.locator("#fwdLog").evaluate((n) => n.scrollTop + n.clientHeight >= n.scrollHeight - 1);
    assert.ok(scrolled, "the log shows its end");
    assert.ok(await page.locator("#fwdSelect").isEnabled());

    // the stand-in wrote the included file to the simulator's port
    const runs = fs.readFileSync(record, "utf8").trim().split("\n").map((l) => JSON.parse(l));
    assert.equal(runs.length, 1);
    assert.equal(runs[0].args[3], link);
    assert.ok(runs[0].port_opened);
    assert.equal(runs[0].sha256, crypto.createHash("sha256").update(firmware).digest("hex"));
    await page.context().close();
  } finally {
    sim.kill("SIGTERM");
  }
});
