// The rules of a fan curve, without page elements: the straight curve, which points the user
// may move, how far a move may go, and the choices the FANS tab makes for the user.

export const FAN_T_MIN = 20;
export const FAN_T_MAX = 100;
export const FAN_MIN_LOW = 20;

// Whole numbers the way the control loop makes them: halves away from zero.
export function fanRound(x) {
  return x < 0 ? -Math.round(-x) : Math.round(x);
}

export function fanCopyPoints(points) {
  return points.map((p) => ({ t: Number(p.t), pct: Number(p.pct) }));
}

// The four inner points on the line from the first to the last, the last at least one degree a
// step above the first (the same rule the background service applies to a linear curve).
export function fanStraighten(points) {
  const out = fanCopyPoints(points);
  const n = out.length;
  if (n < 2) return out;
  const a = out[0];
  const b = out[n - 1];
  if (b.t < a.t + (n - 1)) b.t = a.t + (n - 1);
  for (let i = 1; i < n - 1; i++) {
    out[i] = {
      t: fanRound(a.t + ((b.t - a.t) * i) / (n - 1)),
      pct: fanRound(a.pct + ((b.pct - a.pct) * i) / (n - 1)),
    };
  }
  return out;
}

// A linear curve is moved by its end points only; the inner ones follow.
export function fanEditable(i, n, linear) {
  return !linear || i === 0 || i === n - 1;
}

export function fanEditablePoints(n, linear) {
  const out = [];
  for (let i = 0; i < n; i++) if (fanEditable(i, n, linear)) out.push(i);
  return out;
}

// A move of d cut to [lo, hi]; a move that cannot go its way at all does not happen.
function fanCut(d, lo, hi) {
  if (d > 0) return Math.max(0, Math.min(d, hi));
  if (d < 0) return Math.min(0, Math.max(d, lo));
  return 0;
}

// The neighbours a selected point must keep its distance from, and that distance: in a curve,
// the unselected points beside it, 1 degree away; in a linear curve, the other end point,
// n - 1 degrees away, so that every step stays a whole degree.
function fanNeighbours(i, n, linear) {
  if (linear) return { gap: n - 1, left: i === n - 1 ? 0 : -1, right: i === 0 ? n - 1 : -1 };
  return { gap: 1, left: i - 1, right: i + 1 < n ? i + 1 : -1 };
}

// The points after moving the selected ones by dt degrees and dp percent (whole numbers): the
// move is cut short so that the curve stays in order and inside 20 to 100 °C and 0 to 100 %.
// Gives null when nothing moves.
export function fanMoveSelection(points, selected, dt, dp, linear) {
  const n = points.length;
  const sel = [...selected].filter((i) => i >= 0 && i < n && fanEditable(i, n, linear));
  if (!sel.length) return null;
  const chosen = new Set(sel);
  let lo = -Infinity;
  let hi = Infinity;
  let plo = -Infinity;
  let phi = Infinity;
  for (const i of sel) {
    const p = points[i];
    lo = Math.max(lo, FAN_T_MIN - p.t);
    hi = Math.min(hi, FAN_T_MAX - p.t);
    plo = Math.max(plo, -p.pct);
    phi = Math.min(phi, 100 - p.pct);
    const { gap, left, right } = fanNeighbours(i, n, linear);
    if (left >= 0 && !chosen.has(left)) lo = Math.max(lo, points[left].t + gap - p.t);
    if (right >= 0 && !chosen.has(right)) hi = Math.min(hi, points[right].t - gap - p.t);
  }
  const mt = fanCut(Math.round(dt), Math.ceil(lo), Math.floor(hi));
  const mp = fanCut(Math.round(dp), Math.ceil(plo), Math.floor(phi));
  if (!mt && !mp) return null;
  const out = fanCopyPoints(points);
  for (const i of sel) {
    out[i].t += mt;
    out[i].pct += mp;
  }
  return linear ? fanStraighten(out) : out;
}

// The sensor a curve follows when the user did not choose one: the CPU's own temperature when
// it can be recognised, else the first sensor.
export function fanDefaultSensor(sensors) {
  const has = (text, words) => words.some((w) => text.toLowerCase().includes(w));
  const pick =
    sensors.find((s) => has(s.name || "", ["tctl", "package"])) ||
    sensors.find((s) => has((s.hw || "") + " " + (s.name || ""), ["cpu"])) ||
    sensors[0];
  return pick ? pick.key : "";
}

// The minimum speed box: whole percent, 20 to 100; anything that is not a number gives 20.
export function fanCleanMin(value) {
  const n = Math.round(Number(value));
  if (String(value).trim() === "" || !Number.isFinite(n)) return FAN_MIN_LOW;
  return Math.min(100, Math.max(FAN_MIN_LOW, n));
}

export function fanLastPart(path, sep = "/") {
  const parts = String(path || "").split(sep);
  return parts[parts.length - 1];
}
