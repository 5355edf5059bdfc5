// One header card of the FANS tab: its name, live figures, mode, fixed speed, curve and
// minimum, with the status and save lines; built once per header and then kept up to date.
import { el } from "../../util.js";
import { FT, fanChanged, fanRecentlyEdited, fanSetting } from "./model.js";
import { fanCleanMin, fanDefaultSensor, fanLastPart, fanStraighten } from "./curve.js";
import { fanDrawCurve, fanNewCurve } from "./canvas.js";

const FAN_MODES = [
  ["bios", "BIOS"],
  ["fixed", "FIXED"],
  ["curve", "CURVE"],
];

const FAN_NOT_APPLIED =
  "Helmsdeck's background service is not running, so this setting is not applied. " +
  'Turn on "Run at startup" or start the hardware monitor.';

const FAN_CURVE_HELP =
  "Drag a point to move it. Click selects a point, Shift- or Ctrl-click adds one, dragging on empty space " +
  "selects with a box. Ctrl+A selects all, Esc clears, the arrow keys move the selection by 1 (Shift: 5).";

function fanSensorLabel(s) {
  return (s.name || s.key) + " — " + fanLastPart(s.hw);
}

function fanChipLine(h) {
  let text = fanLastPart(h.chip);
  if (h.fanLabel && h.fanLabel !== h.name) text += " · tach: " + h.fanLabel;
  if (h.rpm === null || h.rpm === undefined) text += " · no speed reading paired";
  return text;
}

function fanFigure(label) {
  const value = el("span", { class: "fan-fig-value" }, "–");
  return [el("div", { class: "fan-fig" }, el("span", { class: "fan-fig-label" }, label), value), value];
}

function fanHeadParts(c, h) {
  c.name = el("input", { class: "fan-name", type: "text", maxlength: "40", spellcheck: "false", "aria-label": "Name" });
  c.chip = el("div", { class: "fan-chip" });
  const [speedBox, speed] = fanFigure("Speed");
  const [setBox, set] = fanFigure("Set");
  c.speed = speed;
  c.set = set;
  return el(
    "div",
    { class: "fan-head" },
    el("div", { class: "fan-name-col" }, c.name, c.chip),
    el("div", { class: "fan-figs" }, speedBox, setBox),
  );
}

function fanModeParts(c) {
  c.modes = FAN_MODES.map(([mode, label]) =>
    el("button", { class: "btn seg", type: "button", "data-mode": mode }, label));
  return el("div", { class: "segment fan-modes", role: "group", "aria-label": "Mode" }, ...c.modes);
}

function fanFixedParts(c) {
  c.slider = el("input", { class: "fan-slider", type: "range", min: "0", max: "100", step: "1", "aria-label": "Fixed speed" });
  c.sliderValue = el("span", { class: "fan-slider-value" });
  c.fixed = el("div", { class: "fan-fixed" }, c.slider, c.sliderValue);
  return c.fixed;
}

function fanCurveParts(c, sensors) {
  c.sensor = el(
    "select",
    { class: "fan-sensor", "aria-label": "Follow" },
    el("option", { value: "" }, "Choose a temperature sensor…"),
    ...sensors.map((s) => el("option", { value: s.key }, fanSensorLabel(s))),
  );
  c.linear = el("input", { class: "fan-linear", type: "checkbox" });
  c.canvas = el("canvas", { class: "fan-canvas", tabindex: "0", role: "img" });
  c.curve = el(
    "div",
    { class: "fan-curve" },
    el(
      "div",
      { class: "fan-curve-bar" },
      el("label", { class: "fan-follow" }, el("span", {}, "Follow"), c.sensor),
      el("label", { class: "check", title: "A straight line from the first to the last point" }, c.linear, "Linear"),
    ),
    c.canvas,
    el("div", { class: "hint fan-help" }, FAN_CURVE_HELP),
  );
  return c.curve;
}

function fanMinParts(c, h) {
  c.min = el("input", { class: "fan-min", type: "number", min: "20", max: "100", step: "1", "aria-label": "Minimum speed" });
  c.minRow = el(
    "div",
    { class: "fan-min-row" },
    el("label", { class: "fan-min-label" }, el("span", {}, "Minimum speed"), c.min, "%"),
    el(
      "span",
      { class: "hint fan-min-note" },
      h.pump ? "(pump: 30% or more recommended; a stopped pump overheats the loop)" : "(20% is the lowest Helmsdeck will set)",
    ),
  );
  return c.minRow;
}

// ---- edits ---------------------------------------------------------------------------------

function fanEdit(c, change) {
  const s = fanSetting(c.id);
  if (!s) return;
  change(s);
  fanChanged(c.id);
  fanRenderControls(c);
  fanDrawCurve(c.cv);
}

function fanBindCard(c) {
  c.name.addEventListener("input", () => fanEdit(c, (s) => (s.name = c.name.value.trim())));
  for (const b of c.modes) {
    b.addEventListener("click", () =>
      fanEdit(c, (s) => {
        s.mode = b.dataset.mode;
        if (s.mode === "curve" && !s.sensor) s.sensor = fanDefaultSensor(FT.data ? FT.data.sensors : []);
      }));
  }
  // Below the minimum the slider snaps back: the header never runs slower than that.
  c.slider.addEventListener("input", () => fanEdit(c, (s) => (s.pct = Math.max(s.min, Number(c.slider.value)))));
  c.sensor.addEventListener("change", () => fanEdit(c, (s) => (s.sensor = c.sensor.value)));
  c.linear.addEventListener("change", () =>
    fanEdit(c, (s) => {
      s.linear = c.linear.checked;
      if (s.linear) s.points = fanStraighten(s.points);
      c.cv.sel = new Set();
    }));
  c.min.addEventListener("change", () => {
    fanEdit(c, (s) => {
      s.min = fanCleanMin(c.min.value);
      if (s.pct < s.min) s.pct = s.min;
    });
    c.min.value = String(fanSetting(c.id).min);
  });
}

export function fanBuildCard(h, sensors) {
  const c = { id: h.id, pump: !!h.pump };
  c.status = el("div", { class: "fan-status" });
  c.save = el("div", { class: "fan-save" });
  c.node = el(
    "div",
    { class: "card fan-card", "data-id": h.id },
    fanHeadParts(c, h),
    fanModeParts(c),
    fanFixedParts(c),
    fanCurveParts(c, sensors),
    fanMinParts(c, h),
    c.status,
    c.save,
  );
  c.cv = fanNewCurve(c.canvas, h.id);
  fanBindCard(c);
  fanRenderControls(c, true);
  return c;
}

// ---- showing -------------------------------------------------------------------------------

// The controls from the page's setting; the name box only when the user is not typing in it.
export function fanRenderControls(c, withName) {
  const s = fanSetting(c.id);
  if (!s) return;
  if (withName || document.activeElement !== c.name) c.name.value = s.name;
  for (const b of c.modes) b.classList.toggle("on", b.dataset.mode === s.mode);
  c.node.classList.toggle("active", s.mode !== "bios");
  c.fixed.hidden = s.mode !== "fixed";
  c.curve.hidden = s.mode !== "curve";
  c.minRow.hidden = s.mode === "bios";
  c.slider.value = String(s.pct);
  c.sliderValue.textContent = Math.round(s.pct) + "%";
  if (c.sensor.value !== s.sensor) c.sensor.value = s.sensor;
  c.linear.checked = s.linear;
  if (document.activeElement !== c.min) c.min.value = String(s.min);
}

function fanStatusLine(c, s) {
  const st = FT.data.status[c.id];
  if (s.mode === "bios") return ["Controlled by the motherboard (BIOS).", false];
  if (!FT.data.agent) return [FAN_NOT_APPLIED, true];
  if (!st || st.mode !== s.mode || (!(st.applied >= 0) && !st.err)) return ["Applying…", false];
  if (st.err) return [st.err, true];
  return ["Helmsdeck is setting " + st.applied + "%" + (st.reason ? " — " + st.reason : "") + ".", false];
}

// The parts that follow each poll: name hint, chip line, figures, status and the curve.
export function fanRenderLive(c, h) {
  const s = fanSetting(c.id);
  if (!s) return;
  c.name.placeholder = h.name;
  c.chip.textContent = fanChipLine(h);
  c.speed.textContent = typeof h.rpm === "number" ? Math.round(h.rpm) + " RPM" : "–";
  c.set.textContent = typeof h.pct === "number" && h.pct >= 0 ? Math.round(h.pct) + "%" : "–";
  const [text, isError] = fanStatusLine(c, s);
  c.status.textContent = text;
  c.status.classList.toggle("error", isError);
  fanRenderControls(c);
  if (!fanRecentlyEdited(c.id)) fanDrawCurve(c.cv);
}

export function fanShowSaved(c, text, isError) {
  c.save.textContent = text;
  c.save.classList.toggle("error", isError);
  c.save.classList.toggle("good", !isError);
}
