// The "Manual control" card: the components, the modes they offer, the chosen mode's colours,
// speed and brightness, applied 250 ms after the last change. Inert while sync is on.
import { $, el, errorText } from "../../util.js";
import { postJSON } from "../../api.js";
import { RT, rgbSaveManOff, rgbShort } from "./model.js";
import {
  rgbHasColours, rgbModeInfo, rgbModeUnion, rgbNewPickerColour, rgbOfferingDevices, rgbPickerCount,
  rgbSelectedDevices,
} from "./modes.js";

export const RGB_APPLY_MS = 250;

let rgbApplyTimer = 0;
let rgbManualShown = "";

function rgbSelected() {
  return rgbSelectedDevices(RT.devices, RT.manOff);
}

// ---- applying ------------------------------------------------------------------------------

function rgbSetManStatus(text, title, isError) {
  const line = $("manStatus");
  line.textContent = text;
  line.title = title || "";
  line.classList.toggle("error", !!isError);
}

async function rgbApplyNow() {
  rgbApplyTimer = 0;
  if (RT.sync.cfg.enabled || !RT.mode) return;
  const selected = rgbSelected();
  const devices = rgbOfferingDevices(selected, RT.mode);
  if (!devices.length) return;
  const info = rgbModeInfo(selected, RT.mode);
  const body = {
    devices,
    mode: RT.mode,
    colors: rgbHasColours(info) ? RT.colors.slice(0, rgbPickerCount(info, RT.colors.length)) : [],
    speed: RT.speed,
    brightness: RT.brightness,
  };
  try {
    const reply = await postJSON("/api/rgb/preview", body);
    if (reply && reply.ok) rgbSetManStatus("Applied: " + rgbShort(reply.message), reply.message, false);
    else rgbSetManStatus("Could not apply: " + ((reply && reply.error) || "no reply"), "", true);
  } catch (e) {
    rgbSetManStatus("Could not apply: " + errorText(e), "", true);
  }
}

// Every manual change applies 250 ms after the last one.
function rgbScheduleApply() {
  clearTimeout(rgbApplyTimer);
  rgbApplyTimer = setTimeout(rgbApplyNow, RGB_APPLY_MS);
}

export function rgbCancelApply() {
  clearTimeout(rgbApplyTimer);
  rgbApplyTimer = 0;
}

// ---- components and modes ------------------------------------------------------------------

function rgbComponentTile(d) {
  const on = !RT.manOff[d.name];
  const n = (d.modes || []).length;
  const tile = el(
    "button",
    { class: "rgb-tile" + (on ? " on" : ""), type: "button", "aria-pressed": on ? "true" : "false", "data-name": d.name },
    el("span", { class: "rgb-tile-name" }, d.name),
    el("span", { class: "rgb-tile-sub" }, n + " modes"),
  );
  tile.addEventListener("click", () => {
    if (RT.manOff[d.name]) delete RT.manOff[d.name];
    else RT.manOff[d.name] = true;
    rgbSaveManOff();
    rgbRenderManual(true);
    if (RT.mode) rgbScheduleApply();
  });
  return tile;
}

function rgbModeTile(m) {
  const partial = m.count < m.total;
  const tile = el(
    "button",
    {
      class: "rgb-tile rgb-mode" + (partial ? " partial" : "") + (m.name === RT.mode ? " on" : ""),
      type: "button",
      "data-mode": m.name,
      title: partial ? "Offered by " + m.count + " of " + m.total + " selected components" : undefined,
    },
    el("span", { class: "rgb-tile-name" }, m.name),
    partial ? el("span", { class: "rgb-tile-sub" }, m.count + "/" + m.total) : null,
  );
  tile.addEventListener("click", () => {
    RT.mode = m.name;
    rgbRenderManual(true);
    rgbScheduleApply();
  });
  return tile;
}

// ---- the chosen mode's controls ------------------------------------------------------------

function rgbRange(label, key) {
  const input = el("input", { type: "range", min: "0", max: "100", step: "1", class: "rgb-range", "data-control": key, "aria-label": label });
  input.value = String(RT[key]);
  const value = el("span", { class: "rgb-range-value" }, String(RT[key]));
  input.addEventListener("input", () => {
    RT[key] = Number(input.value);
    value.textContent = input.value;
    rgbScheduleApply();
  });
  return el("label", { class: "rgb-control" }, el("span", { class: "rgb-control-label" }, label), input, value);
}

function rgbPickers(info) {
  const count = rgbPickerCount(info, RT.colors.length);
  while (RT.colors.length < count) RT.colors.push(rgbNewPickerColour(RT.colors.length));
  const pickers = [];
  for (let i = 0; i < count; i++) {
    const input = el("input", { type: "color", class: "rgb-colour", "aria-label": "Colour " + (i + 1) });
    input.value = RT.colors[i];
    input.addEventListener("input", () => {
      RT.colors[i] = input.value;
      rgbScheduleApply();
    });
    pickers.push(input);
  }
  return el("div", { class: "rgb-control" }, el("span", { class: "rgb-control-label" }, "Colours"), ...pickers);
}

function rgbControls(info) {
  if (!info) return [];
  const parts = [];
  parts.push(rgbHasColours(info) ? rgbPickers(info) : el("p", { class: "hint" }, "This mode has no colour control."));
  if (info.speedMax > 0) parts.push(rgbRange("Speed", "speed"));
  if (info.brightMax > 0) parts.push(rgbRange("Brightness", "brightness"));
  return parts;
}

// ---- the card ------------------------------------------------------------------------------

// Inert and dimmed while sync is on: the PC then follows the display only.
function rgbRenderLock() {
  const locked = RT.sync.cfg.enabled;
  $("manNote").textContent = locked
    ? "Not available while Thermavix Sync is on: the PC then follows the display only."
    : "Choose the components, then a mode. Changes apply straight away.";
  $("manNote").classList.toggle("note", locked);
  $("manBody").inert = locked;
  $("manBody").classList.toggle("locked", locked);
  if (locked) rgbCancelApply();
}

// force: rebuild even when the devices did not change (a choice of the user's).
export function rgbRenderManual(force) {
  rgbRenderLock();
  const key = JSON.stringify(RT.devices);
  if (!force && key === rgbManualShown) return;
  rgbManualShown = key;
  $("manComps").replaceChildren(
    ...(RT.devices.length
      ? RT.devices.map(rgbComponentTile)
      : [el("p", { class: "hint" }, "No components found yet. Start the OpenRGB server.")]),
  );
  $("manModesHead").hidden = !RT.devices.length;
  const selected = rgbSelected();
  const modes = rgbModeUnion(selected);
  if (!modes.some((m) => m.name === RT.mode)) RT.mode = "";
  $("manModes").replaceChildren(
    ...(selected.length
      ? modes.map(rgbModeTile)
      : RT.devices.length ? [el("p", { class: "hint" }, "Select at least one component.")] : []),
  );
  $("manControls").replaceChildren(...rgbControls(RT.mode ? rgbModeInfo(selected, RT.mode) : null));
}
