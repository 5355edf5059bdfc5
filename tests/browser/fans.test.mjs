// The FANS tab against the real panel and the sensor stand-in: the fixed speed and its minimum,
// editing a curve with the pointer and the keyboard, linear curves, what reaches fans.json, and
// the notes and status lines drawn from the server's replies.
import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { FIXTURE, eventually, expectText, startRig } from "./harness.mjs";

const CPU = "/lpc/nct6687d/0/control/0";
const PUMP = "/lpc/nct6687d/0/control/1";
const SYS1 = "/lpc/nct6687d/0/control/2";
const SYS2 = "/lpc/nct6687d/0/control/3";
const SYS3 = "/lpc/nct6687d/0/control/4";
const FAN_CURVE = [[30, 25], [40, 30], [50, 40], [60, 55], [70, 70], [85, 100]];

let rig;
before(async () => {
  rig = await startRig();
});
after(async () => {
  await rig.stop();
});
beforeEach(async () => {
  rig.settings.clear();
  await rig.lhm.reset();
  await rig.lhm.setDocument(fs.readFileSync(FIXTURE, "utf8"));
  rig.settings.setAgent();
});

const card = (page, id) => page.locator(`.fan-card[data-id="${id}"]`);

async function openFans(options = {}) {
  const page = await rig.open({ storage: { zh_tab: "fans" }, ...options });
  await eventually(() => card(page, CPU).isVisible());
  return page;
}

function stored(id) {
  try {
    return rig.settings.readJSON("fans.json").headers[id];
  } catch {
    return undefined;
  }
}

// Waits until fans.json holds a setting for `id` that `check` accepts, and returns it.
function storedWhen(id, check) {
  return eventually(() => {
    const s = stored(id);
    return s && check(s) ? s : null;
  }, () => "fans.json holds " + JSON.stringify(stored(id)));
}

const pairs = (points) => points.map((p) => [p.t, p.pct]);

// The curve canvas's drawing area on the screen and the screen position of (t, pct), from the
// canvas's margins: left 38, right 12, top 10, bottom 24; 20 to 100 °C across, 0 to 100 % up.
async function plot(page, id) {
  await card(page, id).locator("canvas").scrollIntoViewIfNeeded();
  const box = await card(page, id).locator("canvas").evaluate((c) => {
    const r = c.getBoundingClientRect();
    return { left: r.left + c.clientLeft, top: r.top + c.clientTop, w: c.clientWidth, h: c.clientHeight };
  });
  return {
    at: (t, pct) => [box.left + 38 + ((t - 20) / 80) * (box.w - 50), box.top + 10 + (1 - pct / 100) * (box.h - 34)],
  };
}

async function drag(page, [x0, y0], [x1, y1], modifiers = []) {
  for (const m of modifiers) await page.keyboard.down(m);
  await page.mouse.move(x0, y0);
  await page.mouse.down();
  for (let i = 1; i <= 8; i++) await page.mouse.move(x0 + ((x1 - x0) * i) / 8, y0 + ((y1 - y0) * i) / 8);
  await page.mouse.up();
  for (const m of modifiers) await page.keyboard.up(m);
}

async function click(page, [x, y], modifiers = []) {
  for (const m of modifiers) await page.keyboard.down(m);
  await page.mouse.click(x, y);
  for (const m of modifiers) await page.keyboard.up(m);
}

// The canvas tells what it shows: "Fan curve: 30° 25%, .... Selected: ...".
async function curveText(page, id) {
  return card(page, id).locator("canvas").getAttribute("aria-label");
}

function described(points, selected) {
  const text = (p) => `${p[0]}° ${p[1]}%`;
  return `Fan curve: ${points.map(text).join(", ")}. Selected: ${selected.length ? selected.map(text).join(", ") : "none"}.`;
}

async function expectCurve(page, id, points, selected) {
  const want = described(points, selected);
  await eventually(async () => (await curveText(page, id)) === want,
    async () => `the canvas says ${JSON.stringify(await curveText(page, id))}, wanted ${JSON.stringify(want)}`);
}

describe("fixed speed", () => {
  test("a slider moved below the minimum snaps back to it, and the setting reaches fans.json", async () => {
    const page = await openFans();
    const c = card(page, CPU);
    await c.locator('[data-mode="fixed"]').click();
    await c.locator(".fan-min").fill("35");
    await c.locator(".fan-min").press("Enter");
    // the user drags the slider to its left end
    const slider = await c.locator(".fan-slider").boundingBox();
    await page.mouse.click(slider.x + 2, slider.y + slider.height / 2);
    assert.equal(await c.locator(".fan-slider").inputValue(), "35");
    await expectText(page, `.fan-card[data-id="${CPU}"] .fan-slider-value`, "35%");
    // The minimum's own save (still at the old speed) may land first; the slider's follows.
    await storedWhen(CPU, (s) => s.mode === "fixed" && s.min === 35 && s.pct === 35);
    await expectText(page, `.fan-card[data-id="${CPU}"] .fan-save`, "Saved");
    const post = page.requests.filter((r) => r.method === "POST" && new URL(r.url).pathname === "/api/fans").pop();
    assert.equal(JSON.parse(post.body).id, CPU);
    await page.context().close();
  });

  test("the minimum box takes whole numbers from 20 to 100 and raises the speed with it", async () => {
    const page = await openFans();
    const c = card(page, CPU);
    await c.locator('[data-mode="fixed"]').click();
    for (const [typed, min] of [["12", 20], ["150", 100], ["44.6", 45], ["", 20]]) {
      await c.locator(".fan-min").fill(typed);
      await c.locator(".fan-min").press("Enter");
      await storedWhen(CPU, (s) => s.min === min && s.pct >= min);
      assert.equal(await c.locator(".fan-min").inputValue(), String(min), "typed " + JSON.stringify(typed));
    }
    assert.equal(stored(CPU).pct, 100, "a lower minimum leaves the raised speed where it is");
    await page.context().close();
  });
});

describe("curve editor", () => {
  async function curveCard() {
    const page = await openFans();
    await card(page, CPU).locator('[data-mode="curve"]').click();
    await expectCurve(page, CPU, FAN_CURVE, []);
    return page;
  }

  test("CURVE follows the CPU's own temperature when no sensor was chosen", async () => {
    const page = await curveCard();
    const s = await storedWhen(CPU, (s) => s.mode === "curve");
    const label = await card(page, CPU).locator(".fan-sensor option:checked").textContent();
    assert.match(label, /Tctl|Package/i);
    assert.equal(s.sensor, await card(page, CPU).locator(".fan-sensor").inputValue());
    await page.context().close();
  });

  test("a dragged point stops 1 degree short of its neighbour; selected neighbours move together", async () => {
    const page = await curveCard();
    const p = await plot(page, CPU);
    // 50° alone, dragged far right: it stops at 59, short of the point at 60°
    await drag(page, p.at(50, 40), p.at(78, 40));
    let want = [[30, 25], [40, 30], [59, 40], [60, 55], [70, 70], [85, 100]];
    await expectCurve(page, CPU, want, [[59, 40]]);
    let s = await storedWhen(CPU, (s) => s.points[2].t === 59);
    assert.deepEqual(pairs(s.points), want);

    // with 60° added to the selection the two move as one, until 60° meets 70°
    await click(page, p.at(60, 55), ["Shift"]);
    await drag(page, p.at(59, 40), p.at(95, 40));
    want = [[30, 25], [40, 30], [68, 40], [69, 55], [70, 70], [85, 100]];
    await expectCurve(page, CPU, want, [[68, 40], [69, 55]]);
    s = await storedWhen(CPU, (s) => s.points[3].t === 69);
    assert.deepEqual(pairs(s.points), want);

    // the first point dragged past the left and bottom edges stays at 20 °C and 0 %
    await drag(page, p.at(30, 25), p.at(5, -20));
    await expectCurve(page, CPU, [[20, 0], ...want.slice(1)], [[20, 0]]);
    await page.context().close();
  });

  test("a box selects the points inside it; the arrow keys move the selection, Shift by 5", async () => {
    const page = await curveCard();
    const p = await plot(page, CPU);
    const [x0, y0] = p.at(45, 10);
    const [x1, y1] = p.at(65, 60);
    await drag(page, [x0, y0], [x1, y1]);
    await expectCurve(page, CPU, FAN_CURVE, [[50, 40], [60, 55]]);
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("Shift+ArrowRight");
    await page.keyboard.press("Shift+ArrowRight"); // cut short at 69, 1 degree before 70
    const want = [[30, 25], [40, 30], [59, 41], [69, 56], [70, 70], [85, 100]];
    await expectCurve(page, CPU, want, [[59, 41], [69, 56]]);
    const s = await storedWhen(CPU, (s) => s.points[3].t === 69);
    assert.deepEqual(pairs(s.points), want);
    await page.keyboard.press("ArrowRight"); // no room at all: nothing moves
    await page.keyboard.press("Escape");
    await expectCurve(page, CPU, want, []);
    await page.context().close();
  });

  test("Ctrl+A on a linear curve selects only its two end points, and a drag keeps the line", async () => {
    const page = await curveCard();
    await card(page, CPU).locator(".fan-linear").check();
    const line = [[30, 25], [41, 40], [52, 55], [63, 70], [74, 85], [85, 100]];
    await expectCurve(page, CPU, line, []);
    await card(page, CPU).locator("canvas").focus();
    await page.keyboard.press("Control+a");
    await expectCurve(page, CPU, line, [[30, 25], [85, 100]]);
    // the first point alone, dragged far right, stays 5 degrees (one a step) below the last
    const p = await plot(page, CPU);
    await click(page, p.at(30, 25));
    await drag(page, p.at(30, 25), p.at(99, 25));
    const moved = [[80, 25], [81, 40], [82, 55], [83, 70], [84, 85], [85, 100]];
    await expectCurve(page, CPU, moved, [[80, 25]]);
    const s = await storedWhen(CPU, (s) => s.linear && s.points[0].t === 80);
    assert.deepEqual(pairs(s.points), moved);
    // the inner points cannot be picked
    await click(page, p.at(82, 55));
    await expectCurve(page, CPU, moved, []);
    await page.context().close();
  });
});

describe("what the server says", () => {
  test("the status line of each header follows its setting, fanstatus.json and the background service", async () => {
    const now = Math.floor(Date.now() / 1000);
    const setting = (mode) => ({ mode, pct: 40, min: 20, points: FAN_CURVE.map(([t, pct]) => ({ t, pct })) });
    fs.writeFileSync(rig.settings.file("fans.json"), JSON.stringify({
      headers: { [CPU]: setting("fixed"), [SYS1]: setting("fixed"), [SYS2]: setting("curve"), [SYS3]: setting("bios") },
    }));
    fs.writeFileSync(rig.settings.file("fanstatus.json"), JSON.stringify({
      [CPU]: { mode: "fixed", target: 40, applied: 40, reason: "held at the minimum", time: now },
      [SYS1]: { mode: "fixed", target: 40, applied: -1, err: "LibreHardwareMonitor refused the speed", time: now },
      [SYS2]: { mode: "fixed", target: 40, applied: 40, time: now },
    }));
    const page = await openFans();
    const cases = [
      [CPU, "Helmsdeck is setting 40% — held at the minimum.", false],
      [SYS1, "LibreHardwareMonitor refused the speed", true],
      [SYS2, "Applying…", false],
      [SYS3, "Controlled by the motherboard (BIOS).", false],
    ];
    for (const [id, text, red] of cases) {
      await expectText(page, `.fan-card[data-id="${id}"] .fan-status`, text);
      assert.equal(await card(page, id).locator(".fan-status").evaluate((n) => n.classList.contains("error")), red, id);
      assert.equal(await card(page, id).evaluate((n) => n.classList.contains("active")), id !== SYS3, id);
    }
    rig.settings.setAgent({}, 30);
    await expectText(page, `.fan-card[data-id="${CPU}"] .fan-status`, /^Helmsdeck's background service is not running/);
    await page.context().close();
  });

  test("the note says why there are no cards", async () => {
    const doc = JSON.parse(fs.readFileSync(FIXTURE, "utf8"));
    const strip = (n) => ({ ...n, Children: (n.Children || []).filter((c) => c.Type !== "Control").map(strip) });
    const cases = [
      [() => rig.lhm.control("status=500"), /^LibreHardwareMonitor is not answering\. Fan control needs it running/],
      [async () => {
        await rig.lhm.reset();
        await rig.lhm.setDocument(strip(doc));
      }, /^No controllable fan headers found\. LibreHardwareMonitor shows no fan controls/],
      [() => rig.lhm.setDocument(doc), /^10 headers found\. Headers that LibreHardwareMonitor names "Fan #n"/],
    ];
    const page = await openFans();
    for (const [make, note] of cases) {
      await make();
      await expectText(page, "#fanNote", note);
      assert.equal(await page.locator(".fan-card").count(), note.source.startsWith("^10") ? 10 : 0);
    }
    assert.equal(await page.locator("#fanNote strong").count(), 0);
    await page.context().close();
  });

  test("a pump card recommends 30% and a fan card names the lowest speed", async () => {
    const page = await openFans();
    for (const [id, note] of [[PUMP, "(pump: 30% or more recommended; a stopped pump overheats the loop)"],
      [CPU, "(20% is the lowest Helmsdeck will set)"]]) {
      await card(page, id).locator('[data-mode="fixed"]').click();
      assert.equal(await card(page, id).locator(".fan-min-note").textContent(), note);
    }
    assert.equal(await card(page, PUMP).locator(".fan-min").inputValue(), "30");
    await page.context().close();
  });
});
