// The rules of manual lighting, without page elements: which modes the chosen components offer
// together, the ranges of a mode, and how many colours it takes.

export function rgbSelectedDevices(devices, off) {
  return devices.filter((d) => !off[d.name]);
}

function rgbModeOf(device, name) {
  return (device.modes || []).find((m) => m.name === name) || null;
}

// The modes of the selected components, in order of first appearance, each with how many of
// them offer it.
export function rgbModeUnion(selected) {
  const out = [];
  const index = new Map();
  for (const d of selected) {
    const seen = new Set();
    for (const m of d.modes || []) {
      if (seen.has(m.name)) continue;
      seen.add(m.name);
      if (!index.has(m.name)) {
        index.set(m.name, out.length);
        out.push({ name: m.name, count: 0, total: selected.length });
      }
      out[index.get(m.name)].count++;
    }
  }
  return out;
}

// The mode as the first selected component that offers it describes it.
export function rgbModeInfo(selected, name) {
  for (const d of selected) {
    const m = rgbModeOf(d, name);
    if (m) return m;
  }
  return null;
}

export function rgbOfferingDevices(selected, name) {
  return selected.filter((d) => rgbModeOf(d, name)).map((d) => d.name);
}

export function rgbHasColours(info) {
  return !!info && (info.colorsMax > 0 || !!info.perLed);
}

// How many colour pickers a mode shows, given how many there are now: within the mode's range
// (one for a per-LED mode), at least one.
export function rgbPickerCount(info, current) {
  const top = info.perLed ? 1 : info.colorsMax;
  const bottom = info.perLed ? 1 : info.colorsMin;
  return Math.max(1, Math.min(top, Math.max(current, bottom || 1)));
}

export function rgbNewPickerColour(i) {
  return i === 0 ? "#ffffff" : "#00ff99";
}
