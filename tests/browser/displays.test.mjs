// The display selector and the layout each display gets: selection, the unsaved-changes
// question, the model buttons, APPLY TO DISPLAY and how polling treats a layout being edited.
import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { devKey, display, eventually, expectText, polls, sent, startRig } from "./harness.mjs";

let rig;
before(async () => {
  rig = await startRig();
});
after(async () => {
  await rig.stop();
});
beforeEach(async () => {
  rig.settings.clear();
  await rig.resetLhm();
});

const ALPHA = display({ id: "SN-ALPHA 1", port: "COM3", board: "WS7B", version: "1.0.21" });
const BRAVO = display({ id: "SN-BRAVO", port: "COM4", board: "SC01", version: "1.0.19" });

// The default layout with tile 0 titled `title`.
async function layoutTitled(title) {
  const r = await fetch(rig.url + "api/state");
  const layout = (await r.json()).defaults;
  layout.slots[0].label = title;
  return layout;
}

const tileTitle = (page, i) => page.locator(`#pvTiles .tile[data-slot="${i}"] .t-title`).textContent();
const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);
const stateDevs = (page) => sent(page, "GET", "/api/state").map((r) => new URL(r.url).searchParams.get("dev"));

describe("display selector", () => {
  test("no display: no selector, and the shared layout is edited", async () => {
    rig.settings.setStatus([]);
    rig.settings.writeLayout("", await layoutTitled("SHARED"));
    const page = await rig.open();
    await eventually(async () => (await tileTitle(page, 0)) === "SHARED");
    assert.equal(await page.locator("#selector").isVisible(), false);
    assert.equal(stateDevs(page).at(-1), "");
    await page.context().close();
  });

  test("one display is selected and remembered", async () => {
    rig.settings.setStatus([ALPHA]);
    const page = await rig.open();
    await eventually(() => page.locator(`.dcard[data-id="${ALPHA.id}"].on`).isVisible());
    assert.equal(await page.locator(".dcard .d-title").textContent(), '7" display');
    assert.equal(await page.locator(".dcard .d-sub").textContent(), "COM3 · firmware 1.0.21");
    assert.equal(await page.locator("#selectorHint").isVisible(), false);
    assert.equal(await stored(page, "zh_dev"), ALPHA.id);
    await eventually(() => stateDevs(page).includes(ALPHA.id));
    await page.context().close();
  });

  test("two displays: choosing one shows its layout; a stored choice that is gone falls back", async () => {
    rig.settings.setStatus([ALPHA, BRAVO]);
    rig.settings.writeLayout(ALPHA.id, await layoutTitled("ALPHA"));
    rig.settings.writeLayout(BRAVO.id, await layoutTitled("BRAVO"));
    const page = await rig.open({ storage: { zh_dev: "SN-UNPLUGGED" } });
    await eventually(async () => (await tileTitle(page, 0)) === "ALPHA");
    assert.equal(await page.locator("#selectorHint").isVisible(), true);
    assert.equal(await page.locator("#scaleNote").isVisible(), false);

    await page.click(`.dcard[data-id="${BRAVO.id}"]`);
    await eventually(async () => (await tileTitle(page, 0)) === "BRAVO");
    assert.equal(await stored(page, "zh_dev"), BRAVO.id);
    assert.equal(await page.locator(`.dcard[data-id="${BRAVO.id}"]`).getAttribute("class"), "dcard on");
    assert.equal(await page.locator("#scaleNote").textContent(), 'The 3.5" display shows this layout scaled to 480 x 320.');
    assert.equal(await page.locator("#scaleNote").isVisible(), true);
    assert.equal(page.dialogs.length, 0);
    await page.context().close();
  });

  test("unapplied changes are discarded only when the user agrees", async () => {
    rig.settings.setStatus([ALPHA, BRAVO]);
    rig.settings.writeLayout(ALPHA.id, await layoutTitled("ALPHA"));
    rig.settings.writeLayout(BRAVO.id, await layoutTitled("BRAVO"));
    const page = await rig.open();
    await eventually(async () => (await tileTitle(page, 0)) === "ALPHA");
    await page.fill("#edTitle", "EDITED");
    assert.equal(await page.locator("#dirtyBadge").isVisible(), true);

    page.answer = false;
    await page.click(`.dcard[data-id="${BRAVO.id}"]`);
    assert.deepEqual(page.dialogs.map((d) => d.message),
      ["The tile changes for this display are not applied yet. Discard them?"]);
    await polls(page, 2);
    assert.equal(await tileTitle(page, 0), "EDITED");
    assert.equal(await stored(page, "zh_dev"), ALPHA.id);
    assert.equal(await page.locator("#dirtyBadge").isVisible(), true);

    page.answer = true;
    await page.click(`.dcard[data-id="${BRAVO.id}"]`);
    await eventually(async () => (await tileTitle(page, 0)) === "BRAVO");
    assert.equal(await page.locator("#dirtyBadge").isVisible(), false);
    assert.equal(await page.locator("#edTitle").inputValue(), "BRAVO");
    assert.equal(rig.settings.readLayout(ALPHA.id).slots[0].label, "ALPHA");
    await page.context().close();
  });

  test("a display without a model is asked for one, and the answer reaches the server", async () => {
    const nameless = display({ id: "PORT-COM9", port: "COM9", board: "", version: "", replied: false });
    const waiting = display({ id: "SN-WAIT", port: "COM10", board: "", version: "", ready: false, replied: false });
    rig.settings.setStatus([nameless, waiting]);
    const page = await rig.open();
    const card = page.locator('.dcard[data-id="PORT-COM9"]');
    await eventually(() => card.isVisible());
    assert.match(await card.getAttribute("class"), /\bask\b/);
    assert.equal(await card.locator(".d-title").textContent(), "Unknown display");
    assert.equal(await card.locator(".d-sub").textContent(), "COM9 · older firmware");
    assert.equal(await card.locator(".d-ask").textContent(), "This firmware cannot say which display it is. Which one is it?");
    assert.deepEqual(await card.locator(".d-models button").allTextContents(), ['7" display', '3.5" display']);
    assert.equal(await page.locator('.dcard[data-id="SN-WAIT"] .d-wait').textContent(), "connecting...");
    assert.equal(await page.locator('.dcard[data-id="SN-WAIT"] .d-models').count(), 0);

    await card.locator('button[data-board="SC01"]').click();
    await expectText(page, "#headMsg", 'Saved. Helmsdeck will treat it as the 3.5" display.');
    const post = sent(page, "POST", "/api/board");
    assert.deepEqual(post.map((r) => JSON.parse(r.body)), [{ id: "PORT-COM9", board: "SC01" }]);
    assert.deepEqual(rig.settings.readJSON("boards.json"), { "PORT-COM9": "SC01" });
    // the button did not also select the card
    assert.equal(await stored(page, "zh_dev"), "PORT-COM9");

    // the background service applies the choice; the next poll names the model
    rig.settings.setStatus([{ ...nameless, board: "SC01", chosen: "SC01" }, waiting]);
    await expectText(page, '.dcard[data-id="PORT-COM9"] .d-title', '3.5" display');
    assert.equal(await page.locator('.dcard[data-id="PORT-COM9"] .d-models').count(), 0);
    assert.equal(await page.locator("#scaleNote").isVisible(), true);
    await page.context().close();
  });
});

test("the selector is hidden on the RGB tab only", async () => {
  rig.settings.setStatus([ALPHA]);
  const page = await rig.open();
  await eventually(() => page.locator("#selector").isVisible());
  for (const [tab, shown] of [["rgb", false], ["charts", true], ["rgb", false], ["sensors", true]]) {
    await page.click(`[data-tab="${tab}"]`);
    assert.equal(await page.locator("#selector").isVisible(), shown, tab);
  }
  await page.context().close();
});

describe("layout", () => {
  test("APPLY TO DISPLAY writes the display's layout file", async () => {
    rig.settings.setStatus([ALPHA]);
    const page = await rig.open();
    await eventually(() => page.locator("#editor").isVisible());
    await page.fill("#edTitle", "PACKAGE");
    await page.fill("#edUnit", "c");
    await page.selectOption("#edDec", "1");
    await page.fill("#edWarn", "-4");
    await page.click("#applyBtn");
    await expectText(page, "#applyMsg", "Saved - the display updates within a few seconds");
    assert.equal(await page.locator("#dirtyBadge").isVisible(), false);
    const saved = rig.settings.readLayout(ALPHA.id);
    assert.ok(fs.existsSync(rig.settings.file(`config-${devKey(ALPHA.id)}.json`)));
    assert.deepEqual(saved.slots[0], {
      enabled: true, simple: true, label: "PACKAGE", sensor: "auto:CPU", unit: "C", dec: 1, warn: 0,
    });
    const post = sent(page, "POST", "/api/config");
    assert.equal(new URL(post[0].url).searchParams.get("dev"), ALPHA.id);
    assert.equal(fs.existsSync(rig.settings.file("config.json")), false);
    await page.context().close();
  });

  test("a failed save keeps the changes and shows the server's reason", async () => {
    rig.settings.setStatus([ALPHA]);
    // a folder where the layout file goes makes the server's write fail
    fs.mkdirSync(rig.settings.file(`config-${devKey(ALPHA.id)}.json`));
    const page = await rig.open();
    await eventually(() => page.locator("#editor").isVisible());
    await page.fill("#edTitle", "NOT SAVED");
    await page.click("#applyBtn");
    await expectText(page, "#applyMsg", /^Could not save: \S/);
    assert.match(await page.locator("#applyMsg").getAttribute("class"), /error/);
    assert.equal(await page.locator("#dirtyBadge").isVisible(), true);
    await page.context().close();
  });

  test("polling follows the file while clean and never overwrites changes being made", async () => {
    rig.settings.setStatus([ALPHA]);
    const page = await rig.open();
    await eventually(() => page.locator("#editor").isVisible());

    rig.settings.writeLayout(ALPHA.id, await layoutTitled("FROM DISK"));
    await eventually(async () => (await tileTitle(page, 0)) === "FROM DISK");
    assert.equal(await page.locator("#edTitle").inputValue(), "FROM DISK");

    await page.fill("#edTitle", "MINE");
    rig.settings.writeLayout(ALPHA.id, await layoutTitled("SOMEONE ELSE"));
    await polls(page, 3);
    assert.equal(await tileTitle(page, 0), "MINE");
    assert.equal(await page.locator("#edTitle").inputValue(), "MINE");

    await page.click("#applyBtn");
    await expectText(page, "#applyMsg", "Saved - the display updates within a few seconds");
    assert.equal(rig.settings.readLayout(ALPHA.id).slots[0].label, "MINE");
    await page.context().close();
  });
});
