// What the page knows, shared by every part of it, and a tiny event hub through which the
// tabs hear about new server state, a change of display and a change of tab.
import { AUTO_KEYS } from "./boards.js";

export const S = {
  layout: null, // the Config being edited for the selected display
  defaults: null, // the default layout from the last reply
  sensors: [],
  sensorIndex: new Map(), // id -> sensor
  auto: {},
  autoKeys: AUTO_KEYS,
  lhm: false,
  agent: null, // "agent" of the last reply, null while the background service is not live
  last: null, // the last /api/state reply taken
  selTile: 0,
  view: "large",
  dirty: false,
  edits: 0, // counts changes, so a save only cleans what it sent
  loaded: false,
  layoutTaken: false,
  takeLayout: false,
  readerUp: false,
  displays: [],
  selDev: "",
  tab: "sensors",
  dragging: false,
  hwMsg: "", // the START HARDWARE MONITOR flow's message
  hwBusy: false,
  dlAt: 0, // when a hardware monitor download was last asked for (ms)
  dlBusy: false,
  dlAsked: false, // the background service took the download request
};

const listeners = new Map();

export function on(event, fn) {
  if (!listeners.has(event)) listeners.set(event, []);
  listeners.get(event).push(fn);
}

export function emit(event, ...args) {
  for (const fn of listeners.get(event) || []) {
    try {
      fn(...args);
    } catch (e) {
      console.error(e);
    }
  }
}

// What the tile rules need to know about the readings and the defaults.
export function tileCtx() {
  return { auto: S.auto, sensorIndex: S.sensorIndex, defaults: S.defaults, autoKeys: S.autoKeys };
}

export function selectedDisplay() {
  return S.displays.find((d) => d.id === S.selDev) || null;
}
