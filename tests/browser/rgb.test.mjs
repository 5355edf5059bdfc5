// The RGB tab against the real panel and the OpenRGB stand-in at 127.0.0.1:6742: manual
// lighting reaching the controllers after the last input, Thermavix Sync and its settings file,
// the manual controls going inert under sync, the mode union, and the help while OpenRGB is down.
import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { display, eventually, expectText, sent, startOpenRGB, startRig } from "./harness.mjs";

// A controller of our own beside the two captured ones: modes with colours, speed and
// brightness ranges, and one that needs two colours.
const LAB_STRIP = {
  name: "Lab Strip", type: 4, vendor: "Zentrova Lab", active_mode: 0,
  modes: [
    { name: "Direct", flags: 32, color_mode: 1 },
    { name: "Static", value: 1, flags: 64, colors_min: 1, colors_max: 1, color_mode: 2, colors: [0] },
    { name: "Breathing", value: 2, flags: 83, speed_min: 10, speed_max: 30, brightness_min: 0, brightness_max: 255,
      colors_min: 1, colors_max: 2, direction: 1, color_mode: 2, colors: [255] },
    { name: "Gradient", value: 3, flags: 64, colors_min: 2, colors_max: 4, color_mode: 2, colors: [0, 0] },
  ],
  zones: [{ name: "Strip", type: 1, leds_min: 1, leds_max: 60, leds_count: 4 }],
  leds: [["LED 1", 0], ["LED 2", 1], ["LED 3", 2], ["LED 4", 3]],
  colors: [0, 0, 0, 0],
  led_alt_names: ["Top", "Right", "Bottom", "Left"],
  flags: 2,
};

const MAIN = { ...display({ id: "SN-MAIN", port: "COM5" }), settings: { eff: "2", col: "FF8800" } };
const SIDE = { ...display({ id: "SN-SIDE", port: "COM6", board: "SC01", version: "1.0.18" }), settings: { eff: "3", col: "00FF00" } };
const OLD = { ...display({ id: "SN-OLD", port: "COM7", version: "1.0.3" }), lsync: false };

let rig;
let orgb; // null when something else holds 127.0.0.1:6742
let names; // the controllers' names, in server order

before(async () => {
  rig = await startRig();
  orgb = await startOpenRGB({ extra: [LAB_STRIP] });
  if (orgb) names = (await (await fetch(rig.url + "api/rgb")).json()).devices.map((d) => d.name);
});
after(async () => {
  if (orgb) await orgb.stop();
  await rig.stop();
});
beforeEach(() => {
  rig.settings.clear();
  rig.settings.setStatus([MAIN]);
  rig.settings.setAgent();
});

const SKIP = "another program listens on 127.0.0.1:6742";
const tile = (page, box, name) => page.locator(`#${box} .rgb-tile`).filter({ has: page.locator(".rgb-tile-name", { hasText: new RegExp("^" + name.trim()) }) });
const previews = (page) => sent(page, "POST", "/api/rgb/preview");

// The RGB tab with the full state taken; `off`: components switched off in the manual card.
async function openRgb({ off = [], before: prepare } = {}) {
  const storage = { zh_tab: "rgb", zh_man_off: JSON.stringify(Object.fromEntries(off.map((n) => [n, true]))) };
  const page = await rig.open({ storage, before: prepare });
  await expectText(page, "#orgbBadge", /^OpenRGB: (connected|not running)$/);
  return page;
}

describe("manual control", () => {
  test("a mode change reaches the controller once, 250 ms after the last input", async (t) => {
    if (!orgb) return t.skip(SKIP);
    const lab = names.indexOf("Lab Strip");
    const page = await openRgb({
      off: names.filter((n) => n !== "Lab Strip"),
      before: (p) => p.addInitScript(() => {
        // the page's own clock at each user input
        for (const type of ["click", "input"]) {
          document.addEventListener(type, () => (window.lastInput = Date.now()), true);
        }
      }),
    });
    const seen = orgb.events().length;
    await tile(page, "manModes", "Breathing").waitFor();
    // The three inputs come in one go, as a quick hand gives them: steps of the test driver can
    // lie more than 250 ms apart on a busy machine, and each such pause rightly applies.
    const lastInput = await page.evaluate(() => {
      const input = (node, value) => {
        node.value = value;
        node.dispatchEvent(new Event("input", { bubbles: true }));
      };
      [...document.querySelectorAll("#manModes .rgb-tile")]
        .find((n) => n.querySelector(".rgb-tile-name").textContent.trim().startsWith("Breathing"))
        .click();
      input(document.querySelector('#manControls [data-control="speed"]'), "80");
      input(document.querySelector("#manControls .rgb-colour"), "#ff0000");
      return window.lastInput;
    });

    const change = await eventually(() => orgb.events().slice(seen).find((e) => e.event === "mode" && e.dev === lab),
      () => "the stand-in saw no mode change");
    assert.ok(change.t * 1000 >= lastInput + 250, `applied ${change.t * 1000 - lastInput} ms after the last input`);
    assert.equal(change.mode.name, "Breathing");
    assert.equal(change.mode.speed, 26); // 80 % of 10 to 30
    assert.equal(change.mode.brightness, 255);
    assert.deepEqual(change.mode.colors, [0x0000ff]); // #ff0000, red in the lowest byte

    await expectText(page, "#manStatus", /^Applied: applied to 1 device\(s\)$/);
    assert.match(await page.locator("#manStatus").getAttribute("title"), /\[Lab Strip: "Breathing", /);
    const bodies = previews(page).map((r) => JSON.parse(r.body));
    assert.deepEqual(bodies, [{ devices: ["Lab Strip"], mode: "Breathing", colors: ["#ff0000"], speed: 80, brightness: 100 }]);
    assert.equal(orgb.events().slice(seen).filter((e) => e.event === "mode").length, 1);
    await page.context().close();
  });

  test("modes are the union of the chosen components; colours, speed and brightness follow the mode", async (t) => {
    if (!orgb) return t.skip(SKIP);
    const page = await openRgb();
    const modes = () => page.locator("#manModes .rgb-tile").evaluateAll((nodes) =>
      nodes.map((n) => [n.dataset.mode, n.classList.contains("partial"), n.title]));
    const got = await modes();
    assert.deepEqual(got.slice(0, 3), [
      ["Direct", false, ""],
      ["Static", true, "Offered by 2 of 3 selected components"],
      ["Flow", true, "Offered by 1 of 3 selected components"],
    ]);
    assert.deepEqual(got.map((m) => m[0]).slice(-2), ["Breathing", "Gradient"]);
    assert.equal(await tile(page, "manModes", "Static").locator(".rgb-tile-sub").textContent(), "2/3");

    const controls = () => page.locator("#manControls").evaluate((n) => ({
      colours: [...n.querySelectorAll(".rgb-colour")].map((c) => c.value),
      ranges: [...n.querySelectorAll(".rgb-range")].map((r) => [r.dataset.control, r.value]),
      text: n.textContent.includes("This mode has no colour control."),
    }));
    const cases = [
      ["Gradient", { colours: ["#ffffff", "#00ff99"], ranges: [], text: false }],
      ["Static", { colours: ["#ffffff"], ranges: [], text: false }],
      ["Breathing", { colours: ["#ffffff", "#00ff99"], ranges: [["speed", "50"], ["brightness", "100"]], text: false }],
      ["Flow", { colours: [], ranges: [], text: true }],
    ];
    for (const [mode, want] of cases) {
      await tile(page, "manModes", mode).click();
      assert.deepEqual(await controls(), want, mode);
    }
    // Flow is the Riing's alone: switching the Riing off takes the mode away
    await tile(page, "manComps", "Thermaltake Riing").click();
    assert.equal(await page.locator('#manModes [data-mode="Flow"]').count(), 0);
    assert.equal(await page.locator("#manModes .rgb-tile.on").count(), 0);
    assert.equal(await page.locator("#manControls").textContent(), "");
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem("zh_man_off"))), { "Thermaltake Riing": true });
    for (const name of names.filter((n) => n !== "Thermaltake Riing")) await tile(page, "manComps", name).click();
    await expectText(page, "#manModes", "Select at least one component.");
    await page.context().close();
  });
});

describe("Thermavix Sync", () => {
  test("with sync on the manual controls are inert and no preview is sent, also not one already waiting", async (t) => {
    if (!orgb) return t.skip(SKIP);
    const page = await openRgb({ before: (p) => p.clock.install() });
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    const seen = orgb.events().length;
    // a mode is chosen, and sync switched on before its 250 ms are over
    await tile(page, "manModes", "Static").click();
    await page.locator("#syncSwitch").click();
    await eventually(() => fs.existsSync(rig.settings.file("rgbsync.json")) && rig.settings.readJSON("rgbsync.json").enabled);

    const quietFor = async (ms) => {
      // the 2-second poll of the light state comes after any apply that was due before it
      const lite = page.waitForRequest((r) => r.url().endsWith("/api/rgb?lite=1"));
      await page.clock.runFor(ms);
      await lite;
      assert.deepEqual(previews(page), []);
    };
    await quietFor(2100);
    assert.equal(await page.locator("#manNote").textContent(),
      "Not available while Thermavix Sync is on: the PC then follows the display only.");
    assert.equal(await page.locator("#manBody").evaluate((n) => n.inert), true);

    // a click on a mode reaches nothing
    const box = await tile(page, "manModes", "Direct").boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await quietFor(2100);
    assert.equal(await page.locator("#manModes .rgb-tile.on").count(), 1, "the mode chosen before sync stays the only one");
    assert.deepEqual(orgb.events().slice(seen).filter((e) => e.event === "mode"), []);
    await page.context().close();
  });

  test("the switch, the components and the master display reach rgbsync.json", async (t) => {
    if (!orgb) return t.skip(SKIP);
    rig.settings.setStatus([MAIN, SIDE, OLD]);
    fs.writeFileSync(rig.settings.file("rgbsync_status.json"), JSON.stringify({
      text: 'Following the 7" display on COM5: fade #ff8800 (applied to 1 device(s) [Lab Strip: "Breathing", ok])',
      time: Math.floor(Date.now() / 1000),
    }));
    const page = await openRgb();
    const file = () => (fs.existsSync(rig.settings.file("rgbsync.json")) ? rig.settings.readJSON("rgbsync.json") : null);
    const fileIs = (want) => eventually(() => JSON.stringify(file()) === JSON.stringify(want),
      () => "rgbsync.json holds " + JSON.stringify(file()));
    await expectText(page, "#syncDisplay", '7" display on COM5 (firmware 1.0.21) · showing Fade #ff8800');
    assert.equal(await page.locator("#syncMore").isVisible(), false);

    await page.locator("#syncSwitch").click();
    await fileIs({ enabled: true, off: {}, master: "" });
    assert.equal(await page.locator("#syncSwitch").getAttribute("aria-checked"), "true");
    await expectText(page, "#syncStatus", 'Following the 7" display on COM5: fade #ff8800 (applied to 1 device(s)');
    const masters = await page.locator("#syncMasters .rgb-tile").evaluateAll((nodes) =>
      nodes.map((n) => [n.dataset.id, n.textContent, n.disabled, n.classList.contains("on")]));
    assert.deepEqual(masters, [
      ["SN-MAIN", '7" displayCOM5', false, true],
      ["SN-SIDE", '3.5" displayCOM6', false, false],
      ["SN-OLD", '7" displayCOM7 · no LED sync (needs firmware 1.0.5+)', true, false],
    ]);

    await tile(page, "syncComps", "Lab Strip").click();
    await fileIs({ enabled: true, off: { "Lab Strip": true }, master: "" });
    await page.locator('#syncMasters [data-id="SN-SIDE"]').click();
    await fileIs({ enabled: true, off: { "Lab Strip": true }, master: "SN-SIDE" });
    // the chosen display is shown at once; the rainbow has no colour of its own
    assert.equal(await page.locator("#syncDisplay").textContent(), '3.5" display on COM6 (firmware 1.0.18) · showing Rainbow');
    await tile(page, "syncComps", "Lab Strip").click();
    await page.locator("#syncSwitch").click();
    await fileIs({ enabled: false, off: {}, master: "SN-SIDE" });
    await page.context().close();
  });

  test("the display line says when sync cannot follow the display", async () => {
    const cases = [
      [[], "Display not connected."],
      [[OLD], "Display firmware 1.0.3: LED sync needs firmware 1.0.5 or later."],
      [[{ ...MAIN, settings: { eff: "9" } }], '7" display on COM5 (firmware 1.0.21) · showing unknown'],
    ];
    for (const [displays, line] of cases) {
      rig.settings.setStatus(displays);
      const page = await openRgb();
      await expectText(page, "#syncDisplay", line);
      await page.context().close();
    }
  });
});

describe("OpenRGB server", () => {
  test("while it is down the help box offers the download, or the start once it is installed", async (t) => {
    if (!orgb) return t.skip(SKIP);
    await orgb.down();
    try {
      const page = await openRgb();
      await expectText(page, "#orgbBadge", "OpenRGB: not running");
      assert.equal(await page.locator("#orgbError").textContent(),
        "OpenRGB server not reachable on 127.0.0.1:6742. Start OpenRGB with its SDK server enabled.");
      assert.equal(await page.locator("#orgbHelp h2").textContent(), "RGB not working?");
      await expectText(page, "#manComps", "No components found yet. Start the OpenRGB server.");
      await page.locator("#orgbLink").click();
      await eventually(() => rig.opened().some((l) => l.includes("openrgb")));
      await page.context().close();

      // the installation states, as the real reply would carry them
      const cases = [
        [{ installed: false, install: { state: "idle", msg: "" } }, { download: "enabled", start: false, msg: "" }],
        [{ installed: false, install: { state: "working", msg: "Downloading OpenRGB..." } },
          { download: "disabled", start: false, msg: "Installing OpenRGB..." }],
        [{ installed: false, install: { state: "error", msg: "OpenRGB download failed (check your internet connection): HTTP 404" } },
          { download: "enabled", start: false, msg: "OpenRGB download failed (check your internet connection): HTTP 404", red: true }],
        [{ installed: true, install: { state: "idle", msg: "" } },
          { download: false, start: true, msg: "Installed; the server starts automatically." }],
      ];
      for (const [openrgb, want] of cases) {
        const p = await openRgb({
          before: (pg) => pg.route("**/api/rgb", async (route) => {
            const response = await route.fetch();
            route.fulfill({ response, json: { ...(await response.json()), openrgb: { path: "", ...openrgb } } });
          }),
        });
        await expectText(p, "#orgbMsg", want.msg);
        const got = await p.evaluate(() => {
          const shown = (id) => !document.getElementById(id).hidden;
          const dl = document.getElementById("orgbDownload");
          const line = document.getElementById("orgbMsg");
          return { download: shown("orgbDownload") && (dl.disabled ? "disabled" : "enabled"), start: shown("orgbStart"),
            msg: line.textContent, red: line.classList.contains("error") };
        });
        assert.deepEqual(got, { red: false, ...want }, JSON.stringify(openrgb));
        if (want.start) {
          await p.locator("#orgbStart").click();
          await eventually(() => sent(p, "POST", "/api/openrgb/start").length === 1);
        }
        await p.context().close();
      }
    } finally {
      await orgb.up();
    }
  });

  test("a failed request shows the picker offline", async () => {
    const page = await rig.open({
      storage: { zh_tab: "rgb" },
      before: (p) => p.route("**/api/rgb", (route) => route.abort()),
    });
    await expectText(page, "#orgbBadge", "OpenRGB: picker offline");
    assert.equal(await page.locator("#orgbHelp").isVisible(), false);
    await page.context().close();
  });
});
