// What the FANS tab knows: the last /api/fans reply, the page's own copy of every header's
// setting, when the user last edited each header, and the saving of a changed setting.
import { errorText } from "../../util.js";
import { postJSON } from "../../api.js";
import { fanCopyPoints } from "./curve.js";

export const FAN_SAVE_MS = 350;
export const FAN_REDRAW_QUIET_MS = 1500;

export const FT = {
  data: null, // the last reply, with the page's settings in it
  settings: new Map(), // header id -> the page's copy of its setting (it wins once loaded)
  edited: new Map(), // header id -> when the user last changed it (ms)
  saveTimers: new Map(), // header id -> the pending save
  open: false,
  timer: 0,
  inFlight: false,
  failed: false, // the last request failed
  onSaved: () => {}, // (id, text, isError): shows a save's outcome
};

// A setting with every field the page edits, whatever the reply left out.
function fanFullSetting(s) {
  return {
    mode: s.mode || "bios",
    pct: Number(s.pct) || 0,
    sensor: s.sensor || "",
    points: fanCopyPoints(Array.isArray(s.points) ? s.points : []),
    min: Number(s.min) || 20,
    name: s.name || "",
    linear: !!s.linear,
  };
}

// Takes a reply: the server's setting for a header the page has not seen yet, the page's copy
// for every other (the server's copy can lag a save).
export function takeFansReply(reply) {
  const settings = reply.settings && typeof reply.settings === "object" ? reply.settings : {};
  for (const h of reply.headers || []) {
    if (!FT.settings.has(h.id) && settings[h.id]) FT.settings.set(h.id, fanFullSetting(settings[h.id]));
  }
  const merged = {};
  for (const h of reply.headers || []) if (FT.settings.has(h.id)) merged[h.id] = FT.settings.get(h.id);
  FT.data = {
    lhm: !!reply.lhm,
    agent: !!reply.agent,
    headers: Array.isArray(reply.headers) ? reply.headers : [],
    settings: merged,
    status: reply.status && typeof reply.status === "object" ? reply.status : {},
    sensors: Array.isArray(reply.sensors) ? reply.sensors : [],
  };
}

export function fanSetting(id) {
  return FT.settings.get(id);
}

export function fanRecentlyEdited(id, now = Date.now()) {
  return now - (FT.edited.get(id) || 0) < FAN_REDRAW_QUIET_MS;
}

async function fanSave(id) {
  FT.saveTimers.delete(id);
  const s = FT.settings.get(id);
  if (!s) return;
  const body = { id, ...s };
  try {
    const reply = await postJSON("/api/fans", body);
    if (reply && reply.ok) FT.onSaved(id, "Saved", false);
    else FT.onSaved(id, "Not saved: " + ((reply && reply.error) || "no reply"), true);
  } catch (e) {
    FT.onSaved(id, "Not saved: " + errorText(e), true);
  }
}

// Marks the header as edited now and saves its setting 350 ms after the last change.
export function fanChanged(id) {
  FT.edited.set(id, Date.now());
  clearTimeout(FT.saveTimers.get(id));
  FT.saveTimers.set(id, setTimeout(() => fanSave(id), FAN_SAVE_MS));
}

// Marks the header as being edited without saving (a drag under way).
export function fanTouched(id) {
  FT.edited.set(id, Date.now());
}
