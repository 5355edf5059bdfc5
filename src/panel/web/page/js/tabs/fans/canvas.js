// The curve canvas of a fan card: drawing the curve with its minimum, points, selection and the
// live working point, and editing it with the pointer and the keyboard.
import { FT, fanChanged, fanSetting, fanTouched } from "./model.js";
import { FAN_T_MAX, FAN_T_MIN, fanEditable, fanEditablePoints, fanMoveSelection } from "./curve.js";

const FAN_MARGIN = { left: 38, right: 12, top: 10, bottom: 24 };
const FAN_HIT_PX = 14;
const FAN_COLOURS = {
  grid: "rgba(255,255,255,.08)",
  axis: "rgba(255,255,255,.25)",
  label: "#8c99a3",
  band: "rgba(226,45,45,.10)",
  line: "#3498ef",
  point: "#ffffff",
  live: "#81d742",
  boxFill: "rgba(52,152,239,.12)",
};

// Canvas pixels (CSS px) of a temperature and a percentage, and back.
function fanGeom(w, h) {
  const pw = w - FAN_MARGIN.left - FAN_MARGIN.right;
  const ph = h - FAN_MARGIN.top - FAN_MARGIN.bottom;
  return {
    x: (t) => FAN_MARGIN.left + ((t - FAN_T_MIN) / (FAN_T_MAX - FAN_T_MIN)) * pw,
    y: (p) => FAN_MARGIN.top + (1 - p / 100) * ph,
    degPerPx: (FAN_T_MAX - FAN_T_MIN) / pw,
    pctPerPx: 100 / ph,
  };
}

const fanClampT = (t) => Math.min(FAN_T_MAX, Math.max(FAN_T_MIN, t));

function fanPointXY(g, p) {
  return [g.x(fanClampT(p.t)), g.y(p.pct)];
}

// A new curve editor for the header `id` on `canvas`.
export function fanNewCurve(canvas, id) {
  const cv = { canvas, id, sel: new Set(), press: null, box: null };
  fanBindCurve(cv);
  return cv;
}

function fanGrid(ctx, g, w, h) {
  ctx.font = "11px Lato, 'Segoe UI', Arial, sans-serif";
  ctx.fillStyle = FAN_COLOURS.label;
  ctx.lineWidth = 1;
  ctx.textAlign = "center";
  ctx.textBaseline = "top";
  for (let t = FAN_T_MIN; t <= FAN_T_MAX; t += 10) {
    const x = Math.round(g.x(t)) + 0.5;
    ctx.strokeStyle = t === FAN_T_MIN ? FAN_COLOURS.axis : FAN_COLOURS.grid;
    ctx.beginPath();
    ctx.moveTo(x, FAN_MARGIN.top);
    ctx.lineTo(x, h - FAN_MARGIN.bottom);
    ctx.stroke();
    // the last label ends at the plot's edge: the right margin is too narrow to centre it
    ctx.textAlign = t === FAN_T_MAX ? "right" : "center";
    ctx.fillText(t + "°", t === FAN_T_MAX ? x + 4 : x, h - FAN_MARGIN.bottom + 6);
  }
  ctx.textAlign = "right";
  ctx.textBaseline = "middle";
  for (let p = 0; p <= 100; p += 25) {
    const y = Math.round(g.y(p)) + 0.5;
    ctx.strokeStyle = p === 0 ? FAN_COLOURS.axis : FAN_COLOURS.grid;
    ctx.beginPath();
    ctx.moveTo(FAN_MARGIN.left, y);
    ctx.lineTo(w - FAN_MARGIN.right, y);
    ctx.stroke();
    ctx.fillText(p + "%", FAN_MARGIN.left - 6, y);
  }
}

// The curve as the control loop runs it: never below the minimum, flat beyond both ends.
function fanLine(ctx, g, points, min, w) {
  const level = (p) => Math.max(min, p);
  ctx.strokeStyle = FAN_COLOURS.line;
  ctx.lineWidth = 2;
  ctx.lineJoin = "round";
  ctx.beginPath();
  ctx.moveTo(g.x(FAN_T_MIN), g.y(level(points[0].pct)));
  for (const p of points) ctx.lineTo(g.x(fanClampT(p.t)), g.y(level(p.pct)));
  ctx.lineTo(w - FAN_MARGIN.right, g.y(level(points[points.length - 1].pct)));
  ctx.stroke();
}

// A label above the point, or below it when the top of the plot is too near (or `below`).
function fanLabel(ctx, text, x, y, colour, below) {
  ctx.font = "700 12px Lato, 'Segoe UI', Arial, sans-serif";
  ctx.fillStyle = colour;
  ctx.textBaseline = "middle";
  const width = ctx.measureText(text).width;
  const cw = ctx.canvas.width / (window.devicePixelRatio || 1);
  ctx.textAlign = "center";
  const lx = Math.min(Math.max(x, FAN_MARGIN.left + width / 2), cw - FAN_MARGIN.right - width / 2);
  const ch = ctx.canvas.height / (window.devicePixelRatio || 1);
  const under = below ? y + 17 < ch - FAN_MARGIN.bottom - 4 : y - 16 < FAN_MARGIN.top + 6;
  const ly = under ? y + 17 : y - 16;
  ctx.fillText(text, lx, ly);
}

function fanPoints(ctx, g, cv, points, linear) {
  const n = points.length;
  points.forEach((p, i) => {
    const [x, y] = fanPointXY(g, p);
    ctx.beginPath();
    if (!fanEditable(i, n, linear)) {
      ctx.arc(x, y, 3.5, 0, Math.PI * 2);
      ctx.fillStyle = "#0f0f0f";
      ctx.fill();
      ctx.strokeStyle = FAN_COLOURS.point;
      ctx.lineWidth = 1.5;
      ctx.stroke();
      return;
    }
    const selected = cv.sel.has(i);
    ctx.arc(x, y, selected ? 7 : 6, 0, Math.PI * 2);
    ctx.fillStyle = selected ? FAN_COLOURS.line : FAN_COLOURS.point;
    ctx.fill();
  });
  for (const i of cv.sel) {
    const p = points[i];
    if (!p) continue;
    const [x, y] = fanPointXY(g, p);
    fanLabel(ctx, p.t + "° " + p.pct + "%", x, y, "#ffffff");
  }
}

// Where the header works now: the curve sensor's temperature and the duty in force.
function fanLivePoint(ctx, g, s) {
  const st = FT.data && FT.data.status[s.id];
  if (s.mode !== "curve" || !st || typeof st.temp !== "number" || !(st.applied >= 0)) return;
  const x = g.x(fanClampT(st.temp));
  const y = g.y(st.applied);
  ctx.beginPath();
  ctx.arc(x, y, 5, 0, Math.PI * 2);
  ctx.fillStyle = FAN_COLOURS.live;
  ctx.fill();
  // below the dot, so that it keeps clear of the selected points' labels above theirs
  fanLabel(ctx, st.temp.toFixed(1) + "° → " + st.applied + "%", x, y, FAN_COLOURS.live, true);
}

function fanBox(ctx, box) {
  if (!box) return;
  const x = Math.min(box.x0, box.x1);
  const y = Math.min(box.y0, box.y1);
  ctx.fillStyle = FAN_COLOURS.boxFill;
  ctx.fillRect(x, y, Math.abs(box.x1 - box.x0), Math.abs(box.y1 - box.y0));
  ctx.strokeStyle = FAN_COLOURS.line;
  ctx.lineWidth = 1;
  ctx.setLineDash([4, 3]);
  ctx.strokeRect(x + 0.5, y + 0.5, Math.abs(box.x1 - box.x0), Math.abs(box.y1 - box.y0));
  ctx.setLineDash([]);
}

// What a screen reader (and a test) learns of the curve: its points and the selection.
function fanDescribe(cv, points) {
  const text = (i) => points[i].t + "° " + points[i].pct + "%";
  const sel = [...cv.sel].sort((a, b) => a - b).filter((i) => points[i]);
  return (
    "Fan curve: " + points.map((_, i) => text(i)).join(", ") +
    ". Selected: " + (sel.length ? sel.map(text).join(", ") : "none") + "."
  );
}

export function fanDrawCurve(cv) {
  const s = fanSetting(cv.id);
  const canvas = cv.canvas;
  const w = canvas.clientWidth;
  const h = canvas.clientHeight;
  if (!s || !w || !h) return;
  const dpr = window.devicePixelRatio || 1;
  if (canvas.width !== Math.round(w * dpr) || canvas.height !== Math.round(h * dpr)) {
    canvas.width = Math.round(w * dpr);
    canvas.height = Math.round(h * dpr);
  }
  const ctx = canvas.getContext("2d");
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  ctx.clearRect(0, 0, w, h);
  const g = fanGeom(w, h);
  ctx.fillStyle = FAN_COLOURS.band;
  ctx.fillRect(FAN_MARGIN.left, g.y(s.min), w - FAN_MARGIN.left - FAN_MARGIN.right, g.y(0) - g.y(s.min));
  fanGrid(ctx, g, w, h);
  if (s.points.length) {
    fanLine(ctx, g, s.points, s.min, w);
    fanPoints(ctx, g, cv, s.points, s.linear);
  }
  fanLivePoint(ctx, g, { ...s, id: cv.id });
  fanBox(ctx, cv.box);
  canvas.setAttribute("aria-label", s.points.length ? fanDescribe(cv, s.points) : "Fan curve");
}

// ---- editing -------------------------------------------------------------------------------

function fanPointer(cv, e) {
  const r = cv.canvas.getBoundingClientRect();
  // drawing starts inside the border
  return [e.clientX - r.left - cv.canvas.clientLeft, e.clientY - r.top - cv.canvas.clientTop];
}

// The editable point nearest to (x, y) within 14 px, or -1.
function fanHit(cv, g, s, x, y) {
  let best = -1;
  let bestD = FAN_HIT_PX;
  for (const i of fanEditablePoints(s.points.length, s.linear)) {
    const [px, py] = fanPointXY(g, s.points[i]);
    const d = Math.hypot(px - x, py - y);
    if (d <= bestD) {
      best = i;
      bestD = d;
    }
  }
  return best;
}

function fanSetPoints(cv, points) {
  fanSetting(cv.id).points = points;
}

function fanPressPoint(cv, s, hit, e, x, y) {
  const toggle = e.shiftKey || e.ctrlKey || e.metaKey;
  let clickSelects = false;
  if (toggle) {
    if (cv.sel.has(hit)) cv.sel.delete(hit);
    else cv.sel.add(hit);
  } else if (!cv.sel.has(hit)) {
    cv.sel = new Set([hit]);
  } else {
    clickSelects = true; // a click without a move selects this point alone
  }
  const drags = cv.sel.has(hit);
  cv.press = { kind: drags ? "drag" : "none", x0: x, y0: y, from: s.points, moved: false, hit, clickSelects };
}

function fanPressEmpty(cv, e, x, y) {
  cv.press = { kind: "box", base: e.shiftKey ? new Set(cv.sel) : new Set() };
  cv.box = { x0: x, y0: y, x1: x, y1: y };
  cv.sel = new Set(cv.press.base);
}

function fanOnDown(cv, e) {
  if (e.button !== 0) return;
  const s = fanSetting(cv.id);
  if (!s) return;
  cv.canvas.focus();
  const [x, y] = fanPointer(cv, e);
  const g = fanGeom(cv.canvas.clientWidth, cv.canvas.clientHeight);
  const hit = fanHit(cv, g, s, x, y);
  if (hit >= 0) fanPressPoint(cv, s, hit, e, x, y);
  else fanPressEmpty(cv, e, x, y);
  cv.canvas.setPointerCapture(e.pointerId);
  e.preventDefault();
  fanDrawCurve(cv);
}

function fanDragTo(cv, s, g, x, y) {
  const p = cv.press;
  const dt = Math.round((x - p.x0) * g.degPerPx);
  const dp = Math.round(-(y - p.y0) * g.pctPerPx);
  if (!dt && !dp && !p.moved) return;
  const moved = fanMoveSelection(p.from, cv.sel, dt, dp, s.linear);
  fanSetPoints(cv, moved || p.from);
  p.moved = p.moved || !!moved;
  fanTouched(cv.id);
}

function fanBoxTo(cv, s, g, x, y) {
  const b = cv.box;
  b.x1 = x;
  b.y1 = y;
  const inside = (px, py) =>
    px >= Math.min(b.x0, b.x1) && px <= Math.max(b.x0, b.x1) && py >= Math.min(b.y0, b.y1) && py <= Math.max(b.y0, b.y1);
  const sel = new Set(cv.press.base);
  for (const i of fanEditablePoints(s.points.length, s.linear)) {
    const [px, py] = fanPointXY(g, s.points[i]);
    if (inside(px, py)) sel.add(i);
  }
  cv.sel = sel;
}

function fanOnMove(cv, e) {
  const s = fanSetting(cv.id);
  if (!cv.press || !s) return;
  const [x, y] = fanPointer(cv, e);
  const g = fanGeom(cv.canvas.clientWidth, cv.canvas.clientHeight);
  if (cv.press.kind === "drag") fanDragTo(cv, s, g, x, y);
  else if (cv.press.kind === "box") fanBoxTo(cv, s, g, x, y);
  else return;
  fanDrawCurve(cv);
}

function fanOnUp(cv) {
  const p = cv.press;
  if (!p) return;
  cv.press = null;
  cv.box = null;
  if (p.kind === "drag" && p.moved) fanChanged(cv.id);
  else if (p.clickSelects) cv.sel = new Set([p.hit]);
  fanDrawCurve(cv);
}

const FAN_ARROWS = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, 1], ArrowDown: [0, -1] };

function fanOnKey(cv, e) {
  const s = fanSetting(cv.id);
  if (!s) return;
  if ((e.ctrlKey || e.metaKey) && (e.key === "a" || e.key === "A")) {
    cv.sel = new Set(fanEditablePoints(s.points.length, s.linear));
  } else if (e.key === "Escape") {
    cv.sel = new Set();
  } else if (FAN_ARROWS[e.key]) {
    const step = e.shiftKey ? 5 : 1;
    const [dt, dp] = FAN_ARROWS[e.key];
    const moved = fanMoveSelection(s.points, cv.sel, dt * step, dp * step, s.linear);
    if (moved) {
      fanSetPoints(cv, moved);
      fanChanged(cv.id);
    }
  } else {
    return;
  }
  e.preventDefault();
  fanDrawCurve(cv);
}

function fanBindCurve(cv) {
  const c = cv.canvas;
  c.addEventListener("pointerdown", (e) => fanOnDown(cv, e));
  c.addEventListener("pointermove", (e) => fanOnMove(cv, e));
  c.addEventListener("pointerup", () => fanOnUp(cv));
  c.addEventListener("pointercancel", () => fanOnUp(cv));
  c.addEventListener("keydown", (e) => fanOnKey(cv, e));
  new ResizeObserver(() => fanDrawCurve(cv)).observe(c);
}
