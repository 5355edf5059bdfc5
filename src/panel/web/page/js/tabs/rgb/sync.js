// The "Thermavix Sync" card: the switch that makes the PC lighting follow the display, which
// display leads, and which components take part.
import { $, el, errorText } from "../../util.js";
import { postJSON } from "../../api.js";
import { boardName } from "../../boards.js";
import { flash } from "../../header.js";
import { RT, rgbShort } from "./model.js";

const RGB_MASTER_AGAIN_MS = 1500;

let rgbSyncShown = ""; // what the tiles were last built from

const RGB_EFFECTS = { 0: "solid colour", 1: "Aurora", 2: "Fade", 3: "Rainbow", 4: "Temperature", 5: "Twinkle" };

function rgbEffectName(eff) {
  return /^\d$/.test(String(eff)) && RGB_EFFECTS[eff] ? RGB_EFFECTS[eff] : "unknown";
}

// What the display that sync follows is showing now.
function rgbDisplayLine(d) {
  if (!d || !d.connected) return "Display not connected.";
  if (!d.lsync) return "Display firmware " + (d.version || "unknown") + ": LED sync needs firmware 1.0.5 or later.";
  const set = d.settings || {};
  let text = boardName(d.board) + " on " + d.port + " (firmware " + (d.version || "unknown") + ") · showing " +
    rgbEffectName(set.eff);
  if (set.col && String(set.eff) !== "3") text += " #" + String(set.col).toLowerCase();
  return text;
}

// Sends the sync settings with one change; what was sent is the page's copy from then on.
async function rgbSendSync(change) {
  const cfg = { enabled: RT.sync.cfg.enabled, off: { ...RT.sync.cfg.off }, master: RT.sync.cfg.master || "" };
  change(cfg);
  RT.sync.cfg = cfg;
  RT.syncSeq++;
  RT.renderSync();
  try {
    await postJSON("/api/rgb/sync", cfg);
  } catch (e) {
    flash("Could not change Thermavix Sync: " + errorText(e), true);
  }
}

function rgbMasterCard(d) {
  const on = d.lsync && d.id === RT.display.id;
  const card = el(
    "button",
    { class: "rgb-tile" + (on ? " on" : ""), type: "button", "data-id": d.id, disabled: !d.lsync },
    el("span", { class: "rgb-tile-name" }, boardName(d.board)),
    el("span", { class: "rgb-tile-sub" }, d.port + (d.lsync ? "" : " · no LED sync (needs firmware 1.0.5+)")),
  );
  card.addEventListener("click", () => {
    RT.display = { connected: true, id: d.id, board: d.board, port: d.port, version: d.version || "", lsync: true, settings: d.settings || {} };
    rgbSendSync((cfg) => (cfg.master = d.id));
    setTimeout(() => RT.open && RT.refresh(), RGB_MASTER_AGAIN_MS);
  });
  return card;
}

function rgbSyncComponent(d) {
  const on = !RT.sync.cfg.off[d.name];
  const card = el(
    "button",
    { class: "rgb-tile" + (on ? " on" : ""), type: "button", "aria-pressed": on ? "true" : "false", "data-name": d.name },
    el("span", { class: "rgb-tile-name" }, d.name),
    el("span", { class: "rgb-tile-sub" }, on ? "follows the display" : "left as it is"),
  );
  card.addEventListener("click", () =>
    rgbSendSync((cfg) => {
      if (cfg.off[d.name]) delete cfg.off[d.name];
      else cfg.off[d.name] = true;
    }));
  return card;
}

export function rgbRenderSyncCard() {
  const enabled = RT.sync.cfg.enabled;
  const sw = $("syncSwitch");
  sw.classList.toggle("on", enabled);
  sw.setAttribute("aria-checked", enabled ? "true" : "false");
  $("syncDisplay").textContent = rgbDisplayLine(RT.display);
  $("syncMore").hidden = !enabled;
  if (!enabled) return;
  // rebuilt only when something on them changed, so that a poll never swallows a click
  const key = JSON.stringify([RT.displays, RT.display.id, RT.devices.map((d) => d.name), RT.sync.cfg.off]);
  if (key !== rgbSyncShown) {
    rgbSyncShown = key;
    rgbRenderSyncTiles();
  }
  const status = (RT.sync.status && RT.sync.status.text) || "";
  $("syncStatus").textContent = rgbShort(status);
  $("syncStatus").title = status;
}

function rgbRenderSyncTiles() {
  const many = RT.displays.length > 1;
  $("syncMasterBox").hidden = !many;
  $("syncMasters").replaceChildren(...(many ? RT.displays.map(rgbMasterCard) : []));
  $("syncComps").replaceChildren(
    ...(RT.devices.length
      ? RT.devices.map(rgbSyncComponent)
      : [el("p", { class: "hint" }, "No components found yet. Start the OpenRGB server.")]),
  );
}

export function initRgbSync() {
  $("syncSwitch").addEventListener("click", () => rgbSendSync((cfg) => (cfg.enabled = !cfg.enabled)));
}
