// What the SENSORS tab knows: the layout being edited for the selected display and the readings
// it is drawn from, taken from each /api/state reply.
import { S } from "../../state.js";
import { AUTO_KEYS, layoutKey, normaliseLayout } from "./tiles.js";

// The tab's own state (the shell's is S).
export const ST = {
  layout: null, // the Config being edited for the selected display
  defaults: null, // the default layout from the last reply
  sensors: [],
  sensorIndex: new Map(), // id -> sensor
  auto: {},
  autoKeys: AUTO_KEYS,
  selTile: 0,
  view: "large",
  edits: 0, // counts changes, so a save only cleans what it sent
  loaded: false, // the editor is bound and filled after the first reply
  shown: false, // the tab is open
  dragging: false,
  hwMsg: "", // the START HARDWARE MONITOR flow's message
  hwBusy: false,
  dlAt: 0, // when a hardware monitor download was last asked for (ms)
  dlBusy: false,
  dlAsked: false, // the background service took the download request
};

// What the tile rules need to know about the readings and the defaults.
export function tileCtx() {
  return { auto: ST.auto, sensorIndex: ST.sensorIndex, defaults: ST.defaults, autoKeys: ST.autoKeys };
}

// The reply's layout, unless the user has changes of their own. Returns true when it replaced
// the layout being edited.
function takeLayout(reply) {
  if ((reply.dev || "") !== S.selDev || !reply.config) return false;
  if (!(S.takeLayout || !S.layoutTaken || !S.dirty)) return false;
  S.takeLayout = false;
  S.layoutTaken = true;
  // dirty only after a change of display here: what was not applied belonged to the other one
  S.dirty = false;
  const incoming = normaliseLayout(reply.config);
  if (layoutKey(incoming) === layoutKey(ST.layout)) return false;
  ST.layout = incoming;
  return true;
}

// Takes the defaults, the layout and the readings of a reply. Returns true when the layout
// being edited was replaced.
export function takeSensorsReply(reply) {
  if (reply.defaults) ST.defaults = normaliseLayout(reply.defaults);
  ST.autoKeys = Array.isArray(reply.autoKeys) && reply.autoKeys.length ? reply.autoKeys : AUTO_KEYS;
  const replaced = takeLayout(reply);
  ST.sensors = Array.isArray(reply.sensors) ? reply.sensors : [];
  ST.sensorIndex = new Map(ST.sensors.map((s) => [s.id, s]));
  ST.auto = reply.auto && typeof reply.auto === "object" ? reply.auto : {};
  return replaced;
}
