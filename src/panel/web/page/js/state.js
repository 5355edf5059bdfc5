// What the shell of the page knows, shared by the shell and every tab, and the small event hub
// through which the tabs hear about each /api/state reply and about the selected display.
export const S = {
  lhm: false, // the last reply read LibreHardwareMonitor's sensors
  agent: null, // "agent" of the last reply, null while the background service is not live
  last: null, // the last /api/state reply taken
  dirty: false, // the layout was changed and not yet applied
  layoutTaken: false, // a layout was taken from a reply at least once
  takeLayout: false, // the next reply for the selected display brings its layout, dirty or not
  readerUp: false,
  displays: [],
  selDev: "",
  tab: "", // the open tab
};

const listeners = new Map();

// event "state": fn(reply) after each /api/state reply the page takes;
// event "display": fn(display or null) when the selected display, or what is known of it, changed.
export function on(event, fn) {
  if (!listeners.has(event)) listeners.set(event, []);
  listeners.get(event).push(fn);
}

// One listener's fault does not keep the others from hearing.
export function emit(event, ...args) {
  for (const fn of listeners.get(event) || []) {
    try {
      fn(...args);
    } catch (e) {
      console.error(e);
    }
  }
}

export function selectedDisplay() {
  return S.displays.find((d) => d.id === S.selDev) || null;
}
