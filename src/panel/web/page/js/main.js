// The control panel page: starts the shell and every tab once the document is there.
import { storageGet } from "./util.js";
import { S, emit } from "./state.js";
import { initHeader, renderBadges } from "./header.js";
import { takeDisplays } from "./selector.js";
import { initTabs, openTab } from "./tabs.js";
import { initStartup } from "./startup.js";
import { startPolling } from "./poll.js";
import { initSensorsTab } from "./tabs/sensors/tab.js";
import { initChartsTab } from "./tabs/charts/tab.js";
import { initFansTab } from "./tabs/fans/tab.js";
import { initBackgroundTab } from "./tabs/background/tab.js";
import { initRgbTab } from "./tabs/rgb/tab.js";
import { initFirmwareTab } from "./tabs/firmware/tab.js";

// Each /api/state reply: the displays and the choice among them, the header's badges, then
// every tab through on("state").
function takeState(reply) {
  if (!takeDisplays(reply)) return;
  S.lhm = !!reply.lhm;
  S.agent = reply.agent || null;
  S.last = reply;
  renderBadges(reply);
  emit("state", reply);
}

function start() {
  S.selDev = storageGet("zh_dev", "");
  initHeader();
  initSensorsTab();
  initChartsTab();
  initFansTab();
  initBackgroundTab();
  initRgbTab();
  initFirmwareTab();
  initTabs();
  openTab(storageGet("zh_tab", ""));
  startPolling(takeState);
  initStartup();
}

start();
