// The BACKGROUND tab against the real panel, the real background service and the display
// simulator's picture store: a large photo fitted to the small display, the JPEG the page posts
// and the one the display stores, the transfer's progress, and removing the picture.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { devKey, expectText, startDisplaySim, startRig, startService } from "./harness.mjs";

let rig;
let sim;
let service;
before(async () => {
  rig = await startRig();
  sim = await startDisplaySim(rig.tmp, ["--board", "SC01", "--ver", "1.0.21"]);
  service = await startService({ lhmURL: rig.lhm.url, configDir: rig.settings.dir, port: sim.link });
});
after(async () => {
  await service.stop();
  await sim.stop();
  await rig.stop();
});

// Width and height from a JPEG's first start-of-frame, and whether it is progressive.
function jpegFrame(buf) {
  for (let i = 2; i + 9 < buf.length; ) {
    if (buf[i] !== 0xff) {
      i++;
      continue;
    }
    const m = buf[i + 1];
    if (m >= 0xc0 && m <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(m)) {
      return { w: buf.readUInt16BE(i + 7), h: buf.readUInt16BE(i + 5), progressive: m === 0xc2 };
    }
    i += 2 + buf.readUInt16BE(i + 2);
  }
  return null;
}

// A 5,000 x 3,000 photo: red outer 200 px columns, then blue ones up to 400 px, green within.
async function photo(page) {
  const b64 = await page.evaluate(async () => {
    const c = new OffscreenCanvas(5000, 3000);
    const ctx = c.getContext("2d");
    ctx.fillStyle = "#00c000";
    ctx.fillRect(0, 0, 5000, 3000);
    for (const [x, colour] of [[0, "#ff0000"], [4800, "#ff0000"], [200, "#0000ff"], [4600, "#0000ff"]]) {
      ctx.fillStyle = colour;
      ctx.fillRect(x, 0, 200, 3000);
    }
    const bytes = new Uint8Array(await (await c.convertToBlob({ type: "image/png" })).arrayBuffer());
    let s = "";
    for (let i = 0; i < bytes.length; i += 32768) s += String.fromCharCode(...bytes.subarray(i, i + 32768));
    return btoa(s);
  });
  return { name: "photo.png", mimeType: "image/png", buffer: Buffer.from(b64, "base64") };
}

// The colour class of a pixel: "r", "g", "b" or "k" (black).
function colourAt(data, w, x, y) {
  const i = (y * w + x) * 4;
  const [r, g, b] = [data[i], data[i + 1], data[i + 2]];
  if (r < 40 && g < 40 && b < 40) return "k";
  return r > 150 ? "r" : g > 150 ? "g" : b > 150 ? "b" : "?";
}

async function pixels(page, jpegBytes) {
  return page.evaluate(async (b64) => {
    let source;
    if (b64) {
      const bin = atob(b64);
      const bytes = Uint8Array.from(bin, (ch) => ch.charCodeAt(0));
      source = await createImageBitmap(new Blob([bytes], { type: "image/jpeg" }));
    } else source = document.getElementById("bgCanvas");
    const c = new OffscreenCanvas(source.width, source.height);
    const ctx = c.getContext("2d");
    ctx.drawImage(source, 0, 0);
    return { w: c.width, h: c.height, data: [...ctx.getImageData(0, 0, c.width, c.height).data] };
  }, jpegBytes ? jpegBytes.toString("base64") : null);
}

// Samples along the middle row and the corners: what a fill of the 480 x 320 screen shows.
function fillSamples({ w, h, data }) {
  const at = (x, y) => colourAt(data, w, x, y);
  return { size: [w, h], corners: [at(1, 1), at(w - 2, 1), at(1, h - 2), at(w - 2, h - 2)], edge: [at(4, h / 2), at(w - 5, h / 2)], middle: at(w / 2, h / 2) };
}

// The texts the info line and the bar go through, recorded in the page.
async function watchProgress(page) {
  await page.evaluate(() => {
    window.bgSeen = [];
    const note = () => window.bgSeen.push([document.getElementById("bgInfo").textContent, document.getElementById("bgBar").style.width]);
    new MutationObserver(note).observe(document.getElementById("bgInfo"), { childList: true, characterData: true, subtree: true });
  });
}

test("a large photo fills the small display, and the JPEG posted is the one the display stores", async () => {
  const page = await rig.open({ storage: { zh_tab: "background" } });
  await expectText(page, "#bgTarget", 'the 3.5" display (480 x 320)', 20000);
  assert.deepEqual(await page.locator("#bgCanvas").evaluate((c) => [c.width, c.height]), [480, 320]);
  assert.equal(await page.locator("#bgSend").isDisabled(), true, "nothing to send yet");

  await page.locator("#bgFile").setInputFiles(await photo(page));
  await expectText(page, "#bgInfo", "photo.png (5000 x 3000)");
  // fill: the whole screen is picture, the red outer columns are cropped, blue shows at both edges
  assert.deepEqual(fillSamples(await pixels(page)), {
    size: [480, 320], corners: ["b", "b", "b", "b"], edge: ["b", "b"], middle: "g",
  });

  sim.command("delay 250"); // a transfer of some seconds, so that its progress shows
  await watchProgress(page);
  const posted = page.waitForRequest((r) => r.method() === "POST" && new URL(r.url()).pathname === "/api/wallpaper");
  await page.locator("#bgSend").click();
  const req = await posted;
  assert.equal(new URL(req.url()).searchParams.get("dev"), sim.id);
  await expectText(page, "#bgInfo", /^Queued|^Sending/);
  // what the route took from the page, kept in the settings folder for the service
  const body = fs.readFileSync(rig.settings.file(`wallpaper-${devKey(sim.id)}.jpg`));
  assert.ok(body.length <= 921600, body.length + " bytes");
  assert.deepEqual(jpegFrame(body), { w: 480, h: 320, progressive: false });
  assert.deepEqual(fillSamples(await pixels(page, body)).corners, ["b", "b", "b", "b"]);

  await expectText(page, "#bgInfo",
    "picture is on the display. On the display choose Settings > Background > CUSTOM IMAGE if it is not already selected.", 60000);
  const seen = await page.evaluate(() => window.bgSeen);
  const texts = seen.map(([t]) => t);
  assert.match(texts[1], /^Queued \(\d+ KB\)\. Sending it to the 3\.5" display on .*tty-sim now\.\.\.$/);
  assert.ok(texts.some((t) => /^Sending to the display\.\.\. [1-9]\d?%$/.test(t)), texts.join(" | "));
  assert.equal(seen[seen.length - 1][1], "100%");
  assert.ok(fs.readFileSync(sim.picture).equals(body), "the display stores the bytes posted");
  sim.command("delay 0");
  await page.context().close();
});

test("removing the picture clears the display's store and says so once done", async () => {
  const page = await rig.open({ storage: { zh_tab: "background" } });
  await expectText(page, "#bgTarget", 'the 3.5" display (480 x 320)', 20000);
  await page.locator("#bgRemove").click();
  await expectText(page, "#bgInfo", "Removing the stored picture...");
  await expectText(page, "#bgInfo",
    "picture removed from the display. On the display choose Settings > Background > CUSTOM IMAGE if it is not already selected.", 30000);
  assert.equal(fs.existsSync(sim.picture), false);
  await page.context().close();
});
