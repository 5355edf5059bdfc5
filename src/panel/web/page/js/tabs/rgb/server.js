// The "PC lighting" card: whether the OpenRGB server answers, and the help to install or start
// it when it does not.
import { $, errorText } from "../../util.js";
import { postJSON, quietGet } from "../../api.js";
import { RT } from "./model.js";

const RGB_START_AGAIN_MS = 3000;

// A message of the last button press; a progress message gives way to the next state taken,
// an error stays until the next press.
const rgbAction = { text: "", isError: false, sticky: false };

function rgbSetBadge(text, kind) {
  const b = $("orgbBadge");
  b.textContent = text;
  b.className = "badge" + (kind ? " " + kind : "");
}

function rgbHelpLine() {
  const inst = RT.openrgb.install || {};
  if (inst.state === "working") return ["Installing OpenRGB...", ""];
  if (rgbAction.text) return [rgbAction.text, rgbAction.isError ? "error" : ""];
  if (inst.msg) return [inst.msg, inst.state === "error" ? "error" : inst.state === "done" ? "good" : ""];
  if (RT.openrgb.installed) return ["Installed; the server starts automatically.", ""];
  return ["", ""];
}

export function rgbRenderServer() {
  if (RT.failed) {
    rgbSetBadge("OpenRGB: picker offline", "bad");
  } else if (!RT.loaded) {
    rgbSetBadge("OpenRGB: checking…", "");
  } else {
    rgbSetBadge(RT.server ? "OpenRGB: connected" : "OpenRGB: not running", RT.server ? "ok" : "bad");
  }
  const down = RT.loaded && !RT.failed && !RT.server;
  $("orgbError").hidden = !down || !RT.error;
  $("orgbError").textContent = RT.error;
  $("orgbHelp").hidden = !down;
  if (!down) return;
  const installed = RT.openrgb.installed;
  $("orgbDownload").hidden = installed;
  $("orgbDownload").disabled = (RT.openrgb.install || {}).state === "working";
  $("orgbStart").hidden = !installed;
  const [text, kind] = rgbHelpLine();
  const line = $("orgbMsg");
  line.textContent = text;
  line.className = "help-line" + (kind ? " " + kind : "");
}

// A full state was taken: a progress message has had its time.
export function rgbStateTaken() {
  if (!rgbAction.sticky) rgbAction.text = "";
}

function rgbSay(text, isError, sticky) {
  Object.assign(rgbAction, { text, isError, sticky });
  rgbRenderServer();
}

async function rgbStartServer() {
  $("orgbStart").disabled = true;
  try {
    const reply = await postJSON("/api/openrgb/start");
    if (reply && reply.ok) rgbSay("Starting the OpenRGB server...", false, false);
    else rgbSay("Could not start OpenRGB: " + ((reply && reply.error) || "no reply"), true, true);
  } catch (e) {
    rgbSay("Could not start OpenRGB: " + errorText(e), true, true);
  }
  $("orgbStart").disabled = false;
  setTimeout(() => RT.open && RT.refresh(), RGB_START_AGAIN_MS);
}

async function rgbDownload() {
  rgbSay("Starting install...", false, false);
  $("orgbDownload").disabled = true;
  try {
    await postJSON("/api/openrgb/install");
  } catch {
    // the state fetched next says what became of it
  }
  RT.refresh();
}

export function initRgbServer() {
  $("orgbStart").addEventListener("click", rgbStartServer);
  $("orgbDownload").addEventListener("click", rgbDownload);
  $("orgbLink").addEventListener("click", (e) => {
    e.preventDefault();
    quietGet("/api/openurl?to=openrgb");
  });
}
