// The parts the display and the controller card share: the chosen file's name line and check
// lines, choosing and sending a file, picking an included file, and the flash progress.
import { $, el, errorText } from "../../util.js";
import { flash } from "../../header.js";
import { FW, fwRefused, fwUploadFailed } from "./model.js";

// Header values must be plain text: other characters of a file name become "_".
function fwHeaderName(name) {
  return name.replace(/[^\x20-\x7e]/g, "_");
}

async function fwReplyText(r) {
  const text = (await r.text()).trim();
  if (!r.ok) throw new Error(text || "HTTP " + r.status);
  return text;
}

export function fwRenderFile(part) {
  const info = part.info;
  let name = "No file selected";
  if (part.checking) name = "Checking " + part.checking + "...";
  else if (info && info.name && info.ok) name = info.name + (info.version ? "  (version " + info.version + ")" : "");
  else if (info && info.name) name = info.name;
  $(part.pre + "Name").textContent = name;
  const lines = part.checking || !info ? [] : info.checks || [];
  $(part.pre + "Checks").replaceChildren(
    ...lines.map((c) =>
      el(
        "li",
        { class: c.ok ? "good" : "error" },
        el("span", { class: "fw-mark" }, c.ok ? "✓" : "✗"),
        " " + c.name + (c.detail ? " - " + c.detail : ""),
      ),
    ),
  );
}

// Bar, step line and log of a flash run.
export function fwRenderProgress(part) {
  const s = part.flash;
  const running = s.state === "running";
  $(part.pre + "Fill").style.width = (s.state === "done" ? 100 : Math.max(0, Math.min(100, s.pct || 0))) + "%";
  const step = $(part.pre + "Step");
  step.textContent = running ? s.step || "" : s.msg || "";
  step.className = "fw-step" + (s.state === "error" ? " error" : s.state === "done" ? " good" : "");
  const log = $(part.pre + "Log");
  const text = (s.log || []).join("\n");
  log.hidden = !text;
  if (text !== part.shownLog) {
    part.shownLog = text;
    log.textContent = text;
    log.scrollTop = log.scrollHeight;
  }
  $(part.pre + "Select").disabled = running || !!part.checking || part.picking;
}

// A chosen file: refused here when it cannot be firmware of this kind, else examined by the
// server, which keeps it as the selection when it passes.
export async function fwSendFile(part, file) {
  part.userChose = true;
  const refused = fwRefused(part, file.name, file.size);
  if (refused) {
    part.info = refused;
    FW.render();
    return;
  }
  part.checking = file.name;
  FW.render();
  try {
    const r = await fetch(part.route, {
      method: "POST",
      cache: "no-store",
      headers: { "X-Filename": fwHeaderName(file.name) },
      body: file,
    });
    part.info = JSON.parse(await fwReplyText(r));
  } catch (e) {
    part.info = fwUploadFailed(file.name, errorText(e));
  } finally {
    part.checking = "";
  }
  FW.render();
}

// Makes an included file the selection. `byItself`: the page picked it, not the user.
export async function fwPick(part, inc, byItself) {
  part.picking = true;
  try {
    const r = await fetch("/api/firmware/bundled?file=" + encodeURIComponent(inc.file), {
      method: "POST",
      cache: "no-store",
    });
    part.info = JSON.parse(await fwReplyText(r));
    part.pickFailed = "";
    part.userChose = false;
  } catch (e) {
    part.pickFailed = inc.file;
    if (!byItself) flash("Could not use the included firmware: " + errorText(e), true);
  } finally {
    part.picking = false;
  }
  FW.render();
}

// Binds the card's chooser: the button opens it, a chosen file is sent.
export function fwBindChooser(part) {
  const input = $(part.pre + "Input");
  $(part.pre + "Select").addEventListener("click", () => input.click());
  input.addEventListener("change", () => {
    const file = input.files && input.files[0];
    input.value = ""; // the same file chosen again is examined again
    if (file) fwSendFile(part, file);
  });
}

// Starts a flash run; an error status shows the reply's text in the header.
export async function fwStartFlash(path, pollNowFn) {
  try {
    const r = await fetch(path, { method: "POST", cache: "no-store" });
    await fwReplyText(r);
  } catch (e) {
    flash(errorText(e), true);
  }
  pollNowFn();
}
