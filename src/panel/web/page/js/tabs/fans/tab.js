// The FANS tab: one card per motherboard fan or pump header, polled from "/api/fans" every
// second while the tab is open. The tab hears the shell only through registerTab.
import { $, el } from "../../util.js";
import { getJSON } from "../../api.js";
import { registerTab } from "../../tabs.js";
import { FT, takeFansReply } from "./model.js";
import { fanBuildCard, fanRenderLive, fanShowSaved } from "./card.js";

const FAN_POLL_MS = 1000;

const FAN_CHIP_NOTE =
  ' found. Headers that LibreHardwareMonitor names "Fan #n" match the motherboard\'s fan chip, not always the ' +
  "label printed on the board: change one and watch which fan responds, then name it.";

const FAN_NONE_NOTE =
  " LibreHardwareMonitor shows no fan controls for this motherboard. Control depends on the board's fan chip " +
  "being supported and on the PawnIO sensor driver; many laptops and some prebuilt PCs do not allow it, and " +
  'headers set to "Full speed" or to automatic DC/PWM detection in the BIOS may ignore software control.';

const fanCards = new Map(); // header id -> card
let fanShownKey = "";

function fanNote(bold, rest) {
  $("fanNote").replaceChildren(...(bold ? [el("strong", {}, bold)] : []), rest || "");
}

// Cards are built again only when the headers or the sensors a curve can follow changed, so
// that a poll never disturbs what the user is doing.
function fanRenderCards() {
  const d = FT.data;
  const key = JSON.stringify([d.headers.map((h) => h.id), d.sensors.map((s) => s.key)]);
  if (key !== fanShownKey) {
    fanShownKey = key;
    fanCards.clear();
    for (const h of d.headers) if (FT.settings.has(h.id)) fanCards.set(h.id, fanBuildCard(h, d.sensors));
    $("fanGrid").replaceChildren(...[...fanCards.values()].map((c) => c.node));
  }
  for (const h of d.headers) {
    const c = fanCards.get(h.id);
    if (c) fanRenderLive(c, h);
  }
}

function fanClearCards() {
  fanShownKey = "";
  fanCards.clear();
  $("fanGrid").replaceChildren();
}

function fanRender() {
  const d = FT.data;
  if (!d.lhm) {
    fanNote("LibreHardwareMonitor is not answering.", " Fan control needs it running: start it from the SENSORS tab.");
    fanClearCards();
  } else if (!d.headers.length) {
    fanNote("No controllable fan headers found.", FAN_NONE_NOTE);
    fanClearCards();
  } else {
    const n = d.headers.length;
    fanNote("", n + (n === 1 ? " header" : " headers") + FAN_CHIP_NOTE);
    fanRenderCards();
  }
}

async function fanPoll() {
  if (FT.inFlight) return;
  FT.inFlight = true;
  try {
    const reply = await getJSON("/api/fans");
    if (!FT.open) return;
    takeFansReply(reply);
    FT.failed = false;
    fanRender();
  } catch {
    FT.failed = true;
    if (FT.open) fanNote("", "Helmsdeck is not answering.");
  } finally {
    FT.inFlight = false;
  }
}

function openFans() {
  FT.open = true;
  clearInterval(FT.timer);
  FT.timer = setInterval(fanPoll, FAN_POLL_MS);
  fanPoll();
}

function closeFans() {
  FT.open = false;
  clearInterval(FT.timer);
}

export function initFansTab() {
  FT.onSaved = (id, text, isError) => {
    const c = fanCards.get(id);
    if (c) fanShowSaved(c, text, isError);
  };
  registerTab("fans", { open: openFans, close: closeFans });
}
