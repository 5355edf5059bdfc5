// The control panel page: starts every part once the document is there.
import { storageGet } from "./util.js";
import { S } from "./state.js";
import { initHeader } from "./header.js";
import { initHelp } from "./helpbox.js";
import { initTabs, openTab } from "./tabs.js";
import { initStartup } from "./startup.js";
import { startPolling } from "./poll.js";
import { initPreview } from "./sensors/preview.js";

function start() {
  S.selDev = storageGet("zh_dev", "");
  initHeader();
  initHelp();
  initPreview();
  initTabs();
  openTab(storageGet("zh_tab", "sensors"));
  startPolling();
  initStartup();
}

start();
