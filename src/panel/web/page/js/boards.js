// The two display models and the automatic sensors, as the page names them.

export const BOARDS = {
  WS7B: { id: "WS7B", name: '7" display', w: 1024, h: 600, file: "Thermavix_7inch_vX.Y.Z.bin" },
  SC01: { id: "SC01", name: '3.5" display', w: 480, h: 320, file: "Thermavix_3.5inch_vX.Y.Z.bin" },
};

export function boardName(id) {
  return BOARDS[id] ? BOARDS[id].name : "Unknown display";
}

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
