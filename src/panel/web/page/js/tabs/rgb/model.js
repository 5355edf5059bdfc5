// What the RGB tab knows: the last lighting state from "/api/rgb" (the full form, and the light
// form's display and sync parts), and the manual choices the user made.
import { storageGet, storageSet } from "../../util.js";

export const RT = {
  loaded: false, // a full state was taken
  failed: false, // the last full request failed
  server: false,
  error: "",
  devices: [],
  openrgb: { installed: false, install: { state: "", msg: "" } },
  sync: { cfg: { enabled: false, off: {}, master: "" }, status: { text: "" } },
  display: { connected: false },
  displays: [],
  open: false,
  syncSeq: 0, // counts the sync settings the page sent
  // manual control
  manOff: {}, // component name -> true when switched off (browser storage "zh_man_off")
  mode: "", // the chosen mode's name
  colors: [],
  speed: 50,
  brightness: 100,
  // what the tab's parts tell each other (set by tab.js)
  refresh: () => {}, // fetch the full state again
  renderSync: () => {},
};

function rgbSyncOf(sync) {
  const cfg = (sync && sync.cfg) || {};
  return {
    cfg: {
      enabled: !!cfg.enabled,
      off: cfg.off && typeof cfg.off === "object" ? cfg.off : {},
      master: cfg.master || "",
    },
    status: (sync && sync.status) || { text: "" },
  };
}

// The parts the light form brings too.
export function takeRgbLite(reply) {
  RT.display = reply.display || { connected: false };
  RT.displays = Array.isArray(reply.displays) ? reply.displays : [];
  RT.sync = rgbSyncOf(reply.sync);
}

export function takeRgbFull(reply) {
  takeRgbLite(reply);
  RT.server = !!reply.server;
  RT.error = reply.error || "";
  RT.devices = Array.isArray(reply.devices) ? reply.devices : [];
  const o = reply.openrgb || {};
  RT.openrgb = { installed: !!o.installed, install: o.install || { state: "", msg: "" } };
  RT.loaded = true;
  RT.failed = false;
}

export function rgbLoadManOff() {
  try {
    const v = JSON.parse(storageGet("zh_man_off", "{}"));
    RT.manOff = v && typeof v === "object" && !Array.isArray(v) ? v : {};
  } catch {
    RT.manOff = {};
  }
}

export function rgbSaveManOff() {
  storageSet("zh_man_off", JSON.stringify(RT.manOff));
}

// A status text up to its first " [" (the per-controller report), for a short line.
export function rgbShort(text) {
  const at = String(text || "").indexOf(" [");
  return at >= 0 ? text.slice(0, at) : String(text || "");
}
