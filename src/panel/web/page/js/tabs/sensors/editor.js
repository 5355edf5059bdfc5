// The tile editor below the preview: the selected tile's settings, APPLY TO DISPLAY and the
// two resets, and what choosing and swapping tiles in the preview does to them.
import { $, clone, errorText } from "../../util.js";
import { S } from "../../state.js";
import { postForText } from "../../api.js";
import { flash, renderDirty } from "../../header.js";
import { ST, tileCtx } from "./model.js";
import {
  chooseSensor, cleanTitleInput, cleanUnitInput, shownUnit, tileHeading, tileReading, valueText, warnValue,
} from "./tiles.js";
import { renderPreview } from "./preview.js";
import { rebuildSensorList } from "./sensorlist.js";

function slot() {
  return ST.layout.slots[ST.selTile];
}

function markDirty() {
  S.dirty = true;
  ST.edits++;
  renderDirty();
  setApplyMsg("");
}

function setApplyMsg(text, isError) {
  const node = $("applyMsg");
  node.textContent = text;
  node.classList.toggle("error", !!isError);
}

// After every edit: the layout is dirty, and the preview and the live line follow.
function edited() {
  markDirty();
  renderPreview(false);
  refreshLive();
}

// Replaces a text box's value with its cleaned form, keeping the caret where it was.
function cleanBox(box, clean) {
  const value = box.value;
  const cleaned = clean(value);
  if (cleaned === value) return cleaned;
  const caret = Math.min(clean(value.slice(0, box.selectionStart ?? value.length)).length, cleaned.length);
  box.value = cleaned;
  box.setSelectionRange(caret, caret);
  return cleaned;
}

export function refreshLive() {
  if (!ST.layout) return;
  const s = slot();
  const live = $("edLive");
  let text;
  if (!s.enabled) text = "Tile is hidden";
  else if (!s.sensor) text = "No sensor selected";
  else if (tileReading(s, tileCtx()).has) text = "Live reading: " + valueText(s, tileCtx());
  else text = "No reading from this sensor right now" + (S.lhm ? "" : " (LibreHardwareMonitor not reachable)");
  live.textContent = text;
  live.classList.toggle("dim", !text.startsWith("Live reading"));
  $("edWarnUnit").textContent = shownUnit(s, tileReading(s, tileCtx()));
}

export function fillEditor() {
  const form = $("editor");
  form.hidden = !ST.layout;
  if (!ST.layout) return;
  const s = slot();
  $("edHead").textContent = tileHeading(ST.selTile);
  $("edEnabled").checked = !!s.enabled;
  $("edTitle").value = s.label;
  $("edWarn").value = String(s.warn);
  $("edUnit").value = s.unit;
  $("edDec").value = String(s.dec >= -1 && s.dec <= 2 ? s.dec : -1);
  $("edSimple").checked = !!s.simple;
  refreshLive();
  rebuildSensorList(true);
}

async function apply() {
  const btn = $("applyBtn");
  const sentAt = ST.edits;
  btn.disabled = true;
  setApplyMsg("Saving...");
  try {
    await postForText("/api/config?dev=" + encodeURIComponent(S.selDev), ST.layout);
    if (ST.edits === sentAt) {
      S.dirty = false;
      renderDirty();
    }
    setApplyMsg("Saved - the display updates within a few seconds");
    flash("Saved - the display updates within a few seconds");
  } catch (e) {
    setApplyMsg("Could not save: " + errorText(e), true);
    flash("Could not save: " + errorText(e), true);
  } finally {
    btn.disabled = false;
  }
}

// A click on a tile in the preview.
export function selectTile(i) {
  ST.selTile = i;
  $("edFilter").value = "";
  fillEditor();
  renderPreview(false);
}

// A tile dropped onto another in the preview: the two swap places and the drop target is chosen.
export function swapTiles(a, b) {
  const slots = ST.layout.slots;
  [slots[a], slots[b]] = [slots[b], slots[a]];
  ST.selTile = b;
  markDirty();
  fillEditor();
  renderPreview(true);
}

function resetTile() {
  if (!ST.defaults) return;
  ST.layout.slots[ST.selTile] = clone(ST.defaults.slots[ST.selTile]);
  markDirty();
  fillEditor();
  renderPreview(false);
}

function resetAll() {
  if (!ST.defaults || !window.confirm("Reset all tiles to the defaults?")) return;
  ST.layout = clone(ST.defaults);
  markDirty();
  fillEditor();
  renderPreview(false);
}

export function bindEditor() {
  $("editor").addEventListener("submit", (e) => e.preventDefault());
  $("edEnabled").addEventListener("change", (e) => {
    slot().enabled = e.target.checked;
    edited();
  });
  $("edTitle").addEventListener("input", (e) => {
    slot().label = cleanBox(e.target, cleanTitleInput);
    edited();
  });
  $("edUnit").addEventListener("input", (e) => {
    slot().unit = cleanBox(e.target, cleanUnitInput);
    edited();
  });
  $("edWarn").addEventListener("input", (e) => {
    slot().warn = warnValue(e.target.value);
    edited();
  });
  $("edWarn").addEventListener("change", (e) => {
    e.target.value = String(slot().warn);
  });
  $("edDec").addEventListener("change", (e) => {
    slot().dec = Number(e.target.value);
    edited();
  });
  $("edSimple").addEventListener("change", (e) => {
    slot().simple = e.target.checked;
    edited();
  });
  $("edFilter").addEventListener("input", () => rebuildSensorList(true));
  $("edSensor").addEventListener("change", (e) => {
    const s = slot();
    chooseSensor(s, e.target.value, tileCtx());
    markDirty();
    $("edTitle").value = s.label;
    $("edWarn").value = String(s.warn);
    $("edDec").value = String(s.dec);
    renderPreview(false);
    refreshLive();
    rebuildSensorList(false);
  });
  $("applyBtn").addEventListener("click", apply);
  $("resetTile").addEventListener("click", resetTile);
  $("resetAll").addEventListener("click", resetAll);
}
