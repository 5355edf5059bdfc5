// The rules of a tile: what it shows, where it sits in the preview, how its texts are cleaned
// and how it is renamed when another sensor is chosen. No page elements here.

// The automatic sensors, as the page names them.
export const AUTO_KEYS = ["CPU", "GPU", "GPUHOT", "GPUMEM", "MB", "VRM", "MEM", "DRV", "PWR"];

export const AUTO_NAMES = {
  CPU: "CPU temperature",
  GPU: "GPU temperature",
  GPUHOT: "GPU hot spot",
  GPUMEM: "GPU memory temperature",
  MB: "Motherboard temperature",
  VRM: "VRM temperature",
  MEM: "Memory (DIMM) temperature",
  DRV: "Drive temperature",
  PWR: "GPU board power (12VHPWR proxy)",
};

export function autoName(key) {
  return AUTO_NAMES[key] || key;
}

export function autoUnit(key) {
  return key === "PWR" ? "W" : "C";
}

// Titles a tile may be renamed from when another sensor is chosen for it.
export const DEFAULT_TITLES = [
  "CPU", "GPU", "GPU HOTSPOT", "GPU MEMORY", "MOTHERBOARD", "VRMs", "MEMORY", "DRIVES", "12VHPWR POWER",
];

// Tile titles: printable ASCII without commas (the display's lines are comma separated).
export function cleanTitleInput(text) {
  return text.replace(/[^\x20-\x7e]|,/g, "").slice(0, 15);
}

// Units: upper case, printable ASCII without blanks or commas.
export function cleanUnitInput(text) {
  return text.toUpperCase().replace(/[^\x21-\x7e]|,/g, "").slice(0, 7);
}

export function warnValue(text) {
  const n = parseFloat(text);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

export function autoDecimals(unit) {
  const u = (unit || "").toUpperCase();
  if (u === "V") return 2;
  if (u === "A" || u === "GB" || u === "GB/S" || u === "TB") return 1;
  return 0;
}

// The reading behind a tile: { has, value, unit }. ctx holds "auto" and the sensor index.
export function tileReading(slot, ctx) {
  const sensor = slot.sensor || "";
  if (!sensor) return { has: false, value: 0, unit: "" };
  if (sensor.startsWith("auto:")) {
    const key = sensor.slice(5);
    const v = ctx.auto ? ctx.auto[key] : undefined;
    const has = typeof v === "number" && Object.prototype.hasOwnProperty.call(ctx.auto, key);
    return { has, value: has ? v : 0, unit: autoUnit(key) };
  }
  const r = ctx.sensorIndex.get(sensor);
  if (!r || typeof r.value !== "number") return { has: false, value: 0, unit: "" };
  return { has: true, value: r.value, unit: r.unit || "" };
}

export function shownUnit(slot, reading) {
  return slot.unit ? slot.unit : reading.unit;
}

export function valueText(slot, ctx) {
  const r = tileReading(slot, ctx);
  if (!r.has) return "--";
  const unit = shownUnit(slot, r);
  const dec = slot.dec >= 0 ? slot.dec : autoDecimals(unit);
  return r.value.toFixed(Math.min(dec, 20)) + (unit ? " " + unit : "");
}

export function overWarn(slot, ctx) {
  if (!(slot.warn > 0)) return false;
  const r = tileReading(slot, ctx);
  return r.has && r.value > slot.warn;
}

export function tileTitle(slot, i) {
  return slot.label ? slot.label : "SENSOR " + (i + 1);
}

export function tileHeading(i) {
  if (i === 8) return "Tile 9 (bottom-left)";
  return `Tile ${i + 1} (row ${Math.floor(i / 4) + 1}, column ${(i % 4) + 1})`;
}

// Positions on the display's 1024 x 600 page.
export function largeRect(i) {
  if (i === 8) return { x: 24, y: 360, w: 232, h: 120 };
  return { x: 24 + (i % 4) * 247, y: 84 + Math.floor(i / 4) * 132, w: 232, h: 120 };
}

export function fixedRect(k) {
  return { x: 272 + k * 186, y: 360, w: 178, h: 120 };
}

export function simpleRect(k) {
  return { x: 24 + k * 330, y: 110, w: 300, h: 220 };
}

export const FIXED_TILES = ["FAN 1 RPM", "FAN 2 RPM", "PUMP 1 RPM", "PUMP 2 RPM"];

// The slots the SIMPLE view shows: the enabled ones marked "simple", else the first enabled
// ones; three at most.
export function simpleSlots(layout) {
  const enabled = [];
  layout.slots.forEach((s, i) => {
    if (s.enabled) enabled.push(i);
  });
  const marked = enabled.filter((i) => layout.slots[i].simple);
  return (marked.length ? marked : enabled).slice(0, 3);
}

export function previewScale(width, height) {
  return Math.max(0.6, Math.min(1, (width - 40) / 1024, (height - 400) / 600));
}

export function isPlaceholderTitle(title) {
  return DEFAULT_TITLES.includes(title) || /^SENSOR \d$/.test(title);
}

// Sets the slot's sensor and renames the tile where its title only named the old sensor.
// ctx: defaults, autoKeys, sensorIndex.
export function chooseSensor(slot, value, ctx) {
  slot.sensor = value;
  if (!value) return;
  if (value.startsWith("auto:")) {
    const pos = ctx.autoKeys.indexOf(value.slice(5));
    const def = ctx.defaults && pos >= 0 ? ctx.defaults.slots[pos] : null;
    if (def && isPlaceholderTitle(slot.label)) {
      slot.label = def.label;
      slot.warn = def.warn;
    }
    return;
  }
  const sensor = ctx.sensorIndex.get(value);
  if (sensor && (slot.label === "" || isPlaceholderTitle(slot.label))) {
    slot.label = cleanTitleInput(String(sensor.name).toUpperCase()).trim();
    slot.warn = 0;
    slot.dec = -1;
  }
}

// A layout as comparable text, whatever order its members arrived in.
export function layoutKey(layout) {
  if (!layout) return "";
  return JSON.stringify([
    layout.version,
    (layout.slots || []).map((s) => [s.enabled, s.simple, s.label, s.sensor, s.unit, s.dec, s.warn]),
  ]);
}

// A layout from the server, with every member the page edits present.
export function normaliseLayout(cfg) {
  const slots = [];
  for (let i = 0; i < 9; i++) {
    const s = (cfg.slots || [])[i] || {};
    slots.push({
      enabled: !!s.enabled,
      simple: !!s.simple,
      label: typeof s.label === "string" ? s.label : "",
      sensor: typeof s.sensor === "string" ? s.sensor : "",
      unit: typeof s.unit === "string" ? s.unit : "",
      dec: Number.isInteger(s.dec) && s.dec >= -1 && s.dec <= 2 ? s.dec : -1,
      warn: typeof s.warn === "number" && s.warn > 0 ? s.warn : 0,
    });
  }
  return { version: typeof cfg.version === "number" ? cfg.version : 1, slots };
}
