// The sensor list of the tile editor: the automatic sensors, then LibreHardwareMonitor's
// sensors grouped by hardware, narrowed by the filter box.
import { $, el } from "../util.js";
import { S } from "../state.js";
import { autoName } from "../boards.js";

let shownListKey = "";

function sensorText(s) {
  // two no-break spaces keep the unit visibly apart from the name
  return `${s.group} / ${s.name}\u00a0\u00a0[${s.unit || "-"}]`;
}

function hardwareName(s) {
  return s.hw || "(computer)";
}

export function rebuildSensorList(force) {
  if (!S.layout) return;
  const current = S.layout.slots[S.selTile].sensor || "";
  const filter = $("edFilter").value.trim().toLowerCase();
  const key = [S.sensors.length, S.sensors.length ? S.sensors[0].id : "", filter, S.selTile, current].join("\u0001");
  if (!force && key === shownListKey) return;
  const sameView = shownListKey.split("\u0001").slice(2, 4).join() === [filter, S.selTile].join();
  shownListKey = key;

  const list = $("edSensor");
  const scroll = list.scrollTop;
  const listed = new Set([""]);
  const nodes = [el("option", { value: "" }, "(none - leave this tile blank)")];

  const autos = el("optgroup", { label: "Automatic detection" });
  for (const k of S.autoKeys) {
    const text = "Auto: " + autoName(k);
    if (!text.toLowerCase().includes(filter)) continue;
    autos.append(el("option", { value: "auto:" + k }, text));
    listed.add("auto:" + k);
  }
  if (autos.children.length) nodes.push(autos);

  const groups = new Map();
  for (const s of S.sensors) {
    const hw = hardwareName(s);
    const text = sensorText(s);
    if (!(hw + " " + text).toLowerCase().includes(filter)) continue;
    if (!groups.has(hw)) groups.set(hw, el("optgroup", { label: hw }));
    groups.get(hw).append(el("option", { value: s.id }, text));
    listed.add(s.id);
  }
  nodes.push(...groups.values());

  // The tile's own sensor stays choosable even when the filter or the PC hides it.
  if (!listed.has(current)) {
    let text;
    if (current.startsWith("auto:")) text = "Auto: " + autoName(current.slice(5));
    else if (S.sensorIndex.has(current)) text = sensorText(S.sensorIndex.get(current));
    else text = "(not found right now) " + current;
    nodes.splice(1, 0, el("option", { value: current }, text));
  }

  list.replaceChildren(...nodes);
  list.value = current;
  if (sameView) list.scrollTop = scroll;
  else {
    const chosen = list.selectedOptions[0];
    list.scrollTop = chosen ? Math.max(0, chosen.offsetTop - list.clientHeight / 2) : 0;
  }
}
