// What the FIRMWARE tab knows: for the display and for the controller, the file last examined
// (its check report), whether a file is being examined or an included one picked, and the
// flash progress; the included firmware list and the connected controllers. Also the rules
// the page applies to a file before it is sent.

const FW_DISPLAY_MAX = 16 * 1024 * 1024; // larger files are never display firmware
const FW_CTRL_MAX = 245760; // the controller's application area, 240 KiB
const FW_CTRL_DISPLAY_HINT = 1024 * 1024; // a file this large is display firmware chosen here

function fwPart(kind, pre, route) {
  return {
    kind, // "display" or "controller"
    pre, // prefix of the card's element ids
    route, // where its files are sent and the selection read
    info: null, // the last check report (FwInfo), null before the selection was read
    loaded: false, // the selection was read at load
    checking: "", // name of the file being examined
    picking: false, // an included file is being picked
    pickFailed: "", // the included file whose pick failed: not picked again by itself
    userChose: false, // the user chose the file shown here on this page
    flash: { state: "idle", step: "", pct: 0, msg: "", log: [] },
    shownLog: "", // the log text on the page, so it scrolls only when it grew
  };
}

export const FW = {
  disp: fwPart("display", "fwd", "/api/firmware"),
  ctrl: fwPart("controller", "fwc", "/api/ctrl/firmware"),
  bundled: [], // included firmware: { file, kind, board, version }
  bundledLoaded: false,
  ports: null, // connected controllers, null before the first answer
  open: false, // the FIRMWARE tab is open
  render: () => {}, // redraws both cards (set by tab.js)
};

export function fwBusy(part) {
  return part.flash.state === "running";
}

// Versions compared part by part; a missing or non-numeric part counts 0.
export function fwVerCmp(a, b) {
  const pa = String(a || "").split(".");
  const pb = String(b || "").split(".");
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const x = /^\d+$/.test(pa[i] || "") ? Number(pa[i]) : 0;
    const y = /^\d+$/.test(pb[i] || "") ? Number(pb[i]) : 0;
    if (x !== y) return x < y ? -1 : 1;
  }
  return 0;
}

// The report of a file refused before it is sent, or null when it may be sent.
export function fwRefused(part, name, size) {
  const report = (detail) => ({ ok: false, name, size, checks: [{ name: "File size", ok: false, detail }] });
  if (part.kind === "display") return size > FW_DISPLAY_MAX ? report("too large to be display firmware") : null;
  if (size <= FW_CTRL_MAX) return null;
  let detail = "larger than the controller's firmware area (240 KB)";
  if (size > FW_CTRL_DISPLAY_HINT) detail += ": this looks like display firmware, use the section above";
  return report(detail);
}

export function fwUploadFailed(name, text) {
  return { ok: false, name, size: 0, checks: [{ name: "Upload", ok: false, detail: text }] };
}

// The included file for a display board ("" for the controller), or null.
export function fwIncluded(kind, board) {
  return FW.bundled.find((b) => b.kind === kind && (kind === "controller" || b.board === board)) || null;
}

export function fwIsSelected(part, inc) {
  return !!(inc && part.info && part.info.ok && part.info.name === inc.file);
}

// An included file is picked by itself unless the user chose a file of their own (on this page,
// or before it was loaded: a name that is not in the included list), a flash runs, or a file
// is being examined or picked. A file the user chose here stands even when it has the name
// of an included one.
export function fwShouldPick(part, inc) {
  if (!inc || !part.loaded || !FW.bundledLoaded || part.userChose) return false;
  if (part.picking || part.checking || fwBusy(part) || part.pickFailed === inc.file) return false;
  if (fwIsSelected(part, inc)) return false;
  const name = (part.info && part.info.name) || "";
  return !name || FW.bundled.some((b) => b.file === name);
}
