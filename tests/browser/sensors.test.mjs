// The SENSORS tab: the scaled preview, what each tile shows, the SIMPLE view, dragging tiles,
// and the tile editor with its input cleaning, sensor list and renaming rules.
import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { FIXTURE, display, eventually, expectText, polls, startRig } from "./harness.mjs";

const DEV = display({ id: "SN-TILES", port: "COM5" });
let rig;
let state; // a real /api/state reply: defaults and sensors
let sensor; // a few sensors of the sample PC by name

before(async () => {
  rig = await startRig();
  state = await (await fetch(rig.url + "api/state")).json();
  const byName = (name) => state.sensors.find((s) => s.name === name);
  sensor = { volts: byName("+12V"), vrm: byName("VRM MOS"), clock: byName("Cores (Average Effective)") };
  assert.ok(sensor.volts && sensor.vrm && sensor.clock, "the sample PC has these sensors");
});
after(async () => {
  await rig.stop();
});
beforeEach(async () => {
  rig.settings.clear();
  await rig.resetLhm();
  rig.settings.setStatus([DEV]);
});

// The default layout changed by `change(slots)`, stored for the display before the page loads.
function layout(change) {
  const l = structuredClone(state.defaults);
  change(l.slots);
  rig.settings.writeLayout(DEV.id, l);
  return l;
}

async function openLoaded(options) {
  const page = await rig.open(options);
  await eventually(() => page.locator("#pvTiles .tile").first().isVisible());
  return page;
}

const tiles = (page) =>
  page.locator("#pvTiles .tile").evaluateAll((nodes) =>
    nodes.map((n) => ({
      slot: n.dataset.slot === undefined ? null : Number(n.dataset.slot),
      title: n.querySelector(".t-title").textContent,
      value: n.querySelector(".t-value") ? n.querySelector(".t-value").textContent : null,
      cls: n.className,
      box: [n.offsetLeft, n.offsetTop, n.offsetWidth, n.offsetHeight],
    })));

describe("preview", () => {
  test("is scaled to the window and follows its size: 0.6 at 700 px high, 1 at 1064 x 1000", async () => {
    const page = await openLoaded({ width: 1100, height: 900 });
    const cases = [
      [{ width: 1100, height: 700 }, 0.6],
      [{ width: 1064, height: 1000 }, 1],
      [{ width: 1400, height: 1200 }, 1],
      [{ width: 700, height: 1000 }, (700 - 40) / 1024],
      [{ width: 1100, height: 900 }, 500 / 600],
    ];
    for (const [size, scale] of cases) {
      await page.setViewportSize(size);
      const box = () => page.locator("#preview").boundingBox();
      await eventually(
        async () => {
          const b = await box();
          return Math.abs(b.width - 1024 * scale) < 0.5 && Math.abs(b.height - 600 * scale) < 0.5;
        },
        async () => `${JSON.stringify(size)}: ${JSON.stringify(await box())}`,
      );
    }
    await page.context().close();
  });

  test("is drawn at its smallest scale in a window opened 700 px high", async () => {
    const page = await openLoaded({ width: 1100, height: 700 });
    const b = await page.locator("#preview").boundingBox();
    assert.ok(Math.abs(b.width - 614.4) < 0.5 && Math.abs(b.height - 360) < 0.5, JSON.stringify(b));
    await page.context().close();
  });

  test("LARGE view: nine tiles in place, the controller tiles, empty slots and warnings", async () => {
    layout((s) => {
      s[2] = { ...s[2], sensor: sensor.volts.id, label: "RAIL", unit: "", dec: -1, warn: 0 };
      s[3] = { ...s[3], sensor: sensor.volts.id, label: "RAIL 0", unit: "", dec: 0, warn: 5 };
      s[5] = { ...s[5], enabled: false };
      s[6] = { ...s[6], sensor: "Gone/Sensor/9", label: "" };
      s[7] = { ...s[7], sensor: "", label: "NOTHING" };
    });
    const page = await openLoaded();
    const got = await tiles(page);
    const auto = (key) => Math.round(state.auto[key]) + " C";
    assert.deepEqual(got.map((t) => [t.slot, t.title, t.value]), [
      [0, "CPU", auto("CPU")],
      [1, "GPU", auto("GPU")],
      [2, "RAIL", sensor.volts.value.toFixed(2) + " V"],
      [3, "RAIL 0", Math.round(sensor.volts.value) + " V"],
      [4, "MOTHERBOARD", auto("MB")],
      [5, "empty slot 6 - click to add", null],
      [6, "SENSOR 7", "--"],
      [7, "NOTHING", "--"],
      [8, "12VHPWR POWER", Math.round(state.auto.PWR) + " W"],
      [null, "FAN 1 RPM", "controller"],
      [null, "FAN 2 RPM", "controller"],
      [null, "PUMP 1 RPM", "controller"],
      [null, "PUMP 2 RPM", "controller"],
    ]);
    assert.deepEqual(got.map((t) => t.box), [
      [24, 84, 232, 120], [271, 84, 232, 120], [518, 84, 232, 120], [765, 84, 232, 120],
      [24, 216, 232, 120], [271, 216, 232, 120], [518, 216, 232, 120], [765, 216, 232, 120],
      [24, 360, 232, 120], [272, 360, 178, 120], [458, 360, 178, 120], [644, 360, 178, 120], [830, 360, 178, 120],
    ]);
    assert.match(got[3].cls, /warnon/);
    assert.doesNotMatch(got[2].cls, /warnon/);
    assert.equal(await page.locator("#pvTiles .tile.warnon .t-value").evaluate((n) => getComputedStyle(n).color),
      "rgb(255, 48, 48)");
    assert.match(got[5].cls, /empty/);
    assert.equal(await page.locator("#pvTiles .tile.fixed").first().getAttribute("title"),
      "Fan and pump speeds come from the Thermavix controller");
    assert.equal(await page.locator("#pvView").textContent(), "VIEW: LARGE");
    await page.context().close();
  });

  test("SIMPLE view shows the first three marked tiles, else the first three shown ones", async () => {
    const cases = [
      ["none marked", (s) => s.forEach((t, i) => ((t.simple = false), (t.enabled = i !== 0))), [1, 2, 3]],
      ["five marked", (s) => s.forEach((t, i) => (t.simple = [2, 4, 5, 7, 8].includes(i))), [2, 4, 5]],
      ["marked but hidden", (s) => s.forEach((t, i) => ((t.simple = i < 2), (t.enabled = i !== 1))), [0]],
    ];
    for (const [name, change, slots] of cases) {
      layout(change);
      const page = await openLoaded();
      await page.click('[data-view="simple"]');
      const got = await tiles(page);
      assert.deepEqual(got.map((t) => t.slot), slots, name);
      assert.deepEqual(got.map((t) => t.box), slots.map((_, k) => [24 + k * 330, 110, 300, 220]), name);
      assert.equal(await page.locator("#pvView").textContent(), "VIEW: SIMPLE");
      assert.match(await page.locator('[data-view="simple"]').getAttribute("class"), /\bon\b/);
      await page.context().close();
    }
  });

  test("dragging a tile onto another swaps them, and polls wait until the drop", async () => {
    layout((s) => (s[2] = { ...s[2], sensor: sensor.volts.id, label: "RAIL" }));
    const page = await openLoaded();
    const centre = async (slot) => {
      const b = await page.locator(`#pvTiles .tile[data-slot="${slot}"]`).boundingBox();
      return [b.x + b.width / 2, b.y + b.height / 2];
    };
    const [x0, y0] = await centre(0);
    const [x2, y2] = await centre(2);
    await page.mouse.move(x0, y0);
    await page.mouse.down();
    await page.mouse.move(x2, y2, { steps: 8 });
    assert.match(await page.locator('#pvTiles .tile[data-slot="2"]').getAttribute("class"), /\bdrop\b/);

    // a new reading arrives while the tile is held: the preview keeps still
    const doc = fs.readFileSync(FIXTURE, "utf8").split("12,072 V").join("11,500 V");
    await rig.lhm.setDocument(doc);
    await polls(page, 2);
    assert.equal(await page.locator('#pvTiles .tile[data-slot="2"] .t-value').textContent(), "12.07 V");

    await page.mouse.up();
    const got = await tiles(page);
    assert.deepEqual(got.slice(0, 3).map((t) => t.title), ["RAIL", "GPU", "CPU"]);
    assert.match(got[2].cls, /\bsel\b/);
    assert.doesNotMatch(got[2].cls, /\bdrop\b/);
    assert.equal(await page.locator("#edHead").textContent(), "Tile 3 (row 1, column 3)");
    assert.equal(await page.locator("#dirtyBadge").isVisible(), true);
    await expectText(page, '#pvTiles .tile[data-slot="0"] .t-value', "11.50 V");

    await page.click("#applyBtn");
    await expectText(page, "#applyMsg", "Saved - the display updates within a few seconds");
    const saved = rig.settings.readLayout(DEV.id).slots;
    assert.deepEqual([saved[0].label, saved[2].label], ["RAIL", "CPU"]);
    await page.context().close();
  });
});

describe("tile editor", () => {
  test("a click selects a tile, names it and clears the filter", async () => {
    const page = await openLoaded();
    await page.fill("#edFilter", "fan");
    await page.click('#pvTiles .tile[data-slot="6"]');
    assert.equal(await page.locator("#edHead").textContent(), "Tile 7 (row 2, column 3)");
    assert.equal(await page.locator("#edFilter").inputValue(), "");
    assert.equal(await page.locator("#edTitle").inputValue(), "MEMORY");
    await page.click('#pvTiles .tile[data-slot="8"]');
    assert.equal(await page.locator("#edHead").textContent(), "Tile 9 (bottom-left)");
    await page.click("#pvTiles .tile.fixed >> nth=0");
    assert.equal(await page.locator("#edHead").textContent(), "Tile 9 (bottom-left)");
    assert.equal(await page.locator("#dirtyBadge").isVisible(), false);
    await page.context().close();
  });

  test("title and unit are cleaned as they are typed", async () => {
    const page = await openLoaded();
    const cases = [
      ["#edTitle", "CPU, °C", "CPU C"],
      ["#edTitle", "Température ä1", "Temprature 1"],
      ["#edTitle", "A very long tile title", "A very long til"],
      ["#edUnit", "mb/s", "MB/S"],
      ["#edUnit", "°c, max", "CMAX"],
      ["#edUnit", "rpm per min", "RPMPERM"],
    ];
    for (const [box, typed, shown] of cases) {
      await page.fill(box, "");
      await page.locator(box).pressSequentially(typed);
      assert.equal(await page.locator(box).inputValue(), shown, typed);
    }
    assert.equal(await page.locator('#pvTiles .tile[data-slot="0"] .t-title').textContent(), "A very long til");
    assert.equal(await page.locator('#pvTiles .tile[data-slot="0"] .t-value').textContent(),
      Math.round(state.auto.CPU) + " RPMPERM");
    await page.fill("#edWarn", "");
    await page.locator("#edWarn").pressSequentially("-3");
    await page.locator("#edWarn").blur();
    assert.equal(await page.locator("#edWarn").inputValue(), "0");
    await page.context().close();
  });

  test("the live line tells what the tile reads", async () => {
    layout((s) => {
      s[1] = { ...s[1], sensor: "" };
      s[2] = { ...s[2], sensor: "Gone/Sensor/9" };
      s[3] = { ...s[3], enabled: false };
    });
    const page = await openLoaded();
    const live = async (slot) => {
      await page.click(`#pvTiles .tile[data-slot="${slot}"]`);
      return page.locator("#edLive").textContent();
    };
    assert.equal(await live(0), "Live reading: " + Math.round(state.auto.CPU) + " C");
    assert.equal(await live(1), "No sensor selected");
    assert.equal(await live(2), "No reading from this sensor right now");
    assert.equal(await live(3), "Tile is hidden");
    await rig.lhm.control("status=500");
    await page.click('#pvTiles .tile[data-slot="2"]');
    await expectText(page, "#edLive", "No reading from this sensor right now (LibreHardwareMonitor not reachable)");
    await page.context().close();
  });
});

describe("sensor list", () => {
  const options = (page) =>
    page.locator("#edSensor").evaluate((sel) =>
      [...sel.querySelectorAll("option")].map((o) => ({
        value: o.value,
        text: o.textContent,
        group: o.parentElement.tagName === "OPTGROUP" ? o.parentElement.label : null,
        selected: o.selected,
      })));

  test("lists none, the automatic sensors, then every sensor grouped by hardware", async () => {
    const page = await openLoaded();
    const got = await options(page);
    assert.deepEqual(got[0], { value: "", text: "(none - leave this tile blank)", group: null, selected: false });
    assert.deepEqual(got.slice(1, 10).map((o) => [o.group, o.value, o.text]), [
      ["Automatic detection", "auto:CPU", "Auto: CPU temperature"],
      ["Automatic detection", "auto:GPU", "Auto: GPU temperature"],
      ["Automatic detection", "auto:GPUHOT", "Auto: GPU hot spot"],
      ["Automatic detection", "auto:GPUMEM", "Auto: GPU memory temperature"],
      ["Automatic detection", "auto:MB", "Auto: Motherboard temperature"],
      ["Automatic detection", "auto:VRM", "Auto: VRM temperature"],
      ["Automatic detection", "auto:MEM", "Auto: Memory (DIMM) temperature"],
      ["Automatic detection", "auto:DRV", "Auto: Drive temperature"],
      ["Automatic detection", "auto:PWR", "Auto: GPU board power (12VHPWR proxy)"],
    ]);
    assert.equal(got.find((o) => o.selected).value, "auto:CPU");
    const listed = got.slice(10);
    assert.equal(listed.length, state.sensors.length);
    const groups = [...new Set(listed.map((o) => o.group))];
    assert.deepEqual(groups, [...new Set(state.sensors.map((s) => s.hw || "(computer)"))]);
    const volts = listed.find((o) => o.value === sensor.volts.id);
    assert.equal(volts.text, "Voltages / +12V  [V]");
    await page.context().close();
  });

  test("the filter narrows the list as typed, ignoring case and matching the hardware", async () => {
    const page = await openLoaded();
    await page.click('#pvTiles .tile[data-slot="1"]');
    await page.locator("#edFilter").pressSequentially("VRM");
    let got = await options(page);
    assert.deepEqual(got.filter((o) => o.group === "Automatic detection").map((o) => o.text), ["Auto: VRM temperature"]);
    assert.ok(got.some((o) => o.value === sensor.vrm.id));
    for (const o of got.slice(1)) {
      if (o.group !== "Automatic detection" && o.value !== "auto:GPU")
        assert.match(o.group + " " + o.text, /vrm/i);
    }
    // the tile's own sensor stays listed (and chosen) though the filter hides it
    assert.deepEqual(got.filter((o) => o.selected).map((o) => [o.value, o.text]), [["auto:GPU", "Auto: GPU temperature"]]);

    await page.fill("#edFilter", sensor.clock.hw.split("/").pop().toLowerCase());
    got = await options(page);
    const sameHw = state.sensors.filter((s) => (s.hw + " ").toLowerCase().includes(sensor.clock.hw.split("/").pop().toLowerCase()));
    assert.ok(sameHw.length > 1);
    assert.deepEqual(got.filter((o) => o.group && o.group !== "Automatic detection").map((o) => o.value).sort(),
      sameHw.map((s) => s.id).sort());
    await page.context().close();
  });

  test("the filter matches an entry typed with two spaces before the unit, or one as drawn", async () => {
    const page = await openLoaded();
    for (const typed of ["+12V  [V]", "+12v [v", "voltages / +12V  ["]) {
      await page.fill("#edFilter", "");
      await page.locator("#edFilter").pressSequentially(typed);
      const listed = (await options(page)).filter((o) => o.group && o.group !== "Automatic detection");
      assert.ok(listed.some((o) => o.value === sensor.volts.id), typed);
      for (const o of listed) assert.match(o.text, /^Voltages \/ \+12V  \[V\]$/, typed);
    }
    await page.context().close();
  });

  test("a sensor that is gone is kept as not found", async () => {
    layout((s) => (s[4] = { ...s[4], sensor: "Old PC/Board/Temperatures/Chipset" }));
    const page = await openLoaded();
    await page.click('#pvTiles .tile[data-slot="4"]');
    const got = await options(page);
    assert.deepEqual(got.filter((o) => o.selected).map((o) => o.text),
      ["(not found right now) Old PC/Board/Temperatures/Chipset"]);
    assert.equal(await page.locator('#pvTiles .tile[data-slot="4"] .t-value').textContent(), "--");
    await page.context().close();
  });

  test("choosing a sensor renames a tile whose title only named the old one", async () => {
    layout((s) => {
      s[0].label = "MY CPU";
      s[2].label = "SENSOR 3";
      s[3].label = "";
    });
    const page = await openLoaded();
    const choose = async (slot, value) => {
      await page.click(`#pvTiles .tile[data-slot="${slot}"]`);
      await page.selectOption("#edSensor", value);
      const s = await page.evaluate(() => [
        document.getElementById("edTitle").value,
        document.getElementById("edWarn").value,
        document.getElementById("edDec").value,
      ]);
      return s;
    };
    // a default title becomes the sensor's name, upper case, at most 15 characters
    assert.deepEqual(await choose(6, sensor.clock.id), ["CORES (AVERAGE", "0", "-1"]);
    assert.equal(await page.locator('#pvTiles .tile[data-slot="6"] .t-title').textContent(), "CORES (AVERAGE");
    // a title of the user's own stays
    assert.deepEqual(await choose(0, sensor.vrm.id), ["MY CPU", "90", "-1"]);
    // an empty title is named after the sensor too
    assert.deepEqual(await choose(3, sensor.volts.id), ["+12V", "0", "-1"]);
    // an automatic sensor brings its default title and limit
    assert.deepEqual(await choose(2, "auto:GPU"), ["GPU", "85", "-1"]);
    // the first entry only clears the sensor
    assert.deepEqual(await choose(2, ""), ["GPU", "85", "-1"]);
    assert.equal(await page.locator('#pvTiles .tile[data-slot="2"] .t-value').textContent(), "--");
    assert.equal(await page.locator("#dirtyBadge").isVisible(), true);

    await page.click("#applyBtn");
    await expectText(page, "#applyMsg", "Saved - the display updates within a few seconds");
    const saved = rig.settings.readLayout(DEV.id).slots;
    assert.deepEqual(saved[6], { ...state.defaults.slots[6], label: "CORES (AVERAGE", sensor: sensor.clock.id, warn: 0 });
    assert.deepEqual([saved[2].label, saved[2].sensor], ["GPU", ""]);
    await page.context().close();
  });

  test("reset this tile and reset all go back to the defaults", async () => {
    layout((s) => {
      s[0] = { ...s[0], label: "ONE", warn: 10 };
      s[1] = { ...s[1], label: "TWO", enabled: false };
    });
    const page = await openLoaded();
    await page.click("#resetTile");
    assert.equal(await page.locator('#pvTiles .tile[data-slot="0"] .t-title').textContent(), "CPU");
    assert.equal(await page.locator("#edWarn").inputValue(), "90");
    assert.equal(await page.locator('#pvTiles .tile[data-slot="1"] .t-title').textContent(), "empty slot 2 - click to add");
    page.answer = false;
    await page.click("#resetAll");
    assert.equal(await page.locator('#pvTiles .tile[data-slot="1"] .t-title').textContent(), "empty slot 2 - click to add");
    page.answer = true;
    await page.click("#resetAll");
    assert.deepEqual(page.dialogs.map((d) => d.message), ["Reset all tiles to the defaults?", "Reset all tiles to the defaults?"]);
    assert.equal(await page.locator('#pvTiles .tile[data-slot="1"] .t-title').textContent(), "GPU");
    assert.equal(await page.locator("#dirtyBadge").isVisible(), true);
    await page.context().close();
  });
});
