// The two display models, as the page names them.

export const BOARDS = {
  WS7B: { id: "WS7B", name: '7" display', w: 1024, h: 600, file: "Thermavix_7inch_vX.Y.Z.bin" },
  SC01: { id: "SC01", name: '3.5" display', w: 480, h: 320, file: "Thermavix_3.5inch_vX.Y.Z.bin" },
};

export function boardName(id) {
  return BOARDS[id] ? BOARDS[id].name : "Unknown display";
}
