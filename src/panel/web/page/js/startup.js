// The "Run at startup" switch.
import { $, errorText } from "./util.js";
import { getJSON, postJSON } from "./api.js";

let startupTimer = 0;

function say(text, isError) {
  const node = $("startupMsg");
  node.textContent = text;
  node.classList.toggle("error", !!isError);
  clearTimeout(startupTimer);
  startupTimer = setTimeout(() => {
    node.textContent = "";
  }, 3000);
}

async function change() {
  const box = $("startupBox");
  const wanted = box.checked;
  box.disabled = true;
  try {
    const reply = await postJSON("/api/startup", { on: wanted });
    box.checked = typeof reply.on === "boolean" ? reply.on : !wanted;
    if (reply.ok) say("Saved.");
    else say("Could not change: " + (reply.error || ""), true);
  } catch (e) {
    box.checked = !wanted;
    say("Could not change: " + errorText(e), true);
  } finally {
    box.disabled = false;
  }
}

export async function initStartup() {
  const box = $("startupBox");
  box.addEventListener("change", change);
  try {
    const reply = await getJSON("/api/startup");
    box.checked = !!reply.on;
  } catch {
    // left unticked; a change still reports what the server says
  }
}
