#include "sensors/hwmon.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <filesystem>
#include <map>
#include <utility>

#include "platform/nvidia.h"
#include "sensors/hwmon_files.h"
#include "sensors/hwmon_names.h"
#include "sensors/hwmon_proc.h"
#include "util/format.h"
#include "util/fs.h"
#include "util/json.h"
#include "util/text.h"

namespace sensors {

namespace {

// The groups of a hardware item, in the order they appear under it.
enum group { voltages, currents, powers, clocks, temperatures, loads, fans, controls, data, groupCount };

struct groupInfo {
    const char* caption;
    const char* icon;
    const char* type;  // the sensors' kind
    const char* word;  // the kind in sensor ids
};

constexpr std::array<groupInfo, groupCount> groups{{
    {"Voltages", "images_icon/voltage.png", "Voltage", "voltage"},
    {"Currents", "images_icon/voltage.png", "Current", "current"},
    {"Powers", "images_icon/power.png", "Power", "power"},
    {"Clocks", "images_icon/clock.png", "Clock", "clock"},
    {"Temperatures", "images_icon/temperature.png", "Temperature", "temperature"},
    {"Load", "images_icon/load.png", "Load", "load"},
    {"Fans", "images_icon/fan.png", "Fan", "fan"},
    {"Controls", "images_icon/control.png", "Control", "control"},
    {"Data", "images_icon/power.png", "SmallData", "smalldata"},
}};

struct sensorOut {
    std::string name, value, sid;
};

struct item {
    std::string text, icon;
    std::string idBase;  // sensor ids of this item begin with it
    std::array<std::vector<sensorOut>, groupCount> sensors;
    std::vector<item> children;

    void add(group g, std::string name, std::string value, const std::string& channel) {
        sensors[g].push_back({std::move(name), std::move(value), idBase + "/" + groups[g].word + "/" + channel});
    }
    bool empty() const {
        for (const auto& s : sensors)
            if (!s.empty()) return false;
        for (const auto& c : children)
            if (!c.empty()) return false;
        return true;
    }
};

std::string fmt(const char* format, double v) { return util::sprintf(format, v); }

std::string label(const std::string& dir, const std::string& prefix, int n) {
    return readSysText(util::joinPath(dir, prefix + std::to_string(n) + "_label")).value_or("");
}

struct channelRead {
    channelKind kind;
    const char* prefix;
    const char* suffix;
    group into;
    double scale;        // raw value times this gives the shown unit
    const char* format;  // the value text
};

constexpr std::array<channelRead, 7> channelReads{{
    {channelKind::in, "in", "_input", voltages, 1e-3, "%.3f V"},
    {channelKind::curr, "curr", "_input", currents, 1e-3, "%.3f A"},
    {channelKind::power, "power", "_input", powers, 1e-6, "%.1f W"},
    {channelKind::freq, "freq", "_input", clocks, 1e-6, "%.0f MHz"},
    {channelKind::temp, "temp", "_input", temperatures, 1e-3, "%.1f °C"},
    {channelKind::fan, "fan", "_input", fans, 1, "%.0f RPM"},
    {channelKind::pwm, "pwm", "_enable", controls, 100.0 / 255.0, "%.1f %%"},
}};

// One kind of channel of a device, read from the device's file names listed once. Power meters
// that only average give "powerN_average" instead of "powerN_input"; a fan header's duty is the
// bare "pwmN" beside its "pwmN_enable".
void readChannels(const hwmonDevice& d, const std::vector<std::string>& names, const channelRead& c,
                  item& into) {
    const std::vector<int> inputs = channels(names, c.prefix, c.suffix);
    std::vector<int> ns = inputs;
    if (c.kind == channelKind::power) {
        std::vector<int> averaged = channels(names, c.prefix, "_average");
        ns.insert(ns.end(), averaged.begin(), averaged.end());
        std::sort(ns.begin(), ns.end());
        ns.erase(std::unique(ns.begin(), ns.end()), ns.end());
    }
    for (int n : ns) {
        std::string base = util::joinPath(d.dir, c.prefix + std::to_string(n));
        std::string file = base + c.suffix;
        if (c.kind == channelKind::pwm) file = base;
        else if (!std::binary_search(inputs.begin(), inputs.end(), n)) file = base + "_average";
        auto raw = readSysNumber(file);
        if (!raw) continue;  // not ready, or gone since the folder was listed
        std::string name = sensorName(d.name, c.kind, n, label(d.dir, c.prefix, n));
        into.add(c.into, std::move(name), fmt(c.format, double(*raw) * c.scale), std::to_string(n));
    }
}

void readDevice(const hwmonDevice& d, item& into) {
    const std::vector<std::string> names = fileNames(d.dir);
    for (const auto& c : channelReads) readChannels(d, names, c, into);
}

// Busy shares and memory that graphics drivers publish beside their hardware monitor.
void readGpuExtras(const hwmonDevice& d, item& gpu) {
    std::string dev = util::joinPath(d.dir, "device");
    if (auto v = readSysNumber(util::joinPath(dev, "gpu_busy_percent")))
        gpu.add(loads, "GPU Core", fmt("%.1f %%", double(*v)), "0");
    if (auto v = readSysNumber(util::joinPath(dev, "mem_busy_percent")))
        gpu.add(loads, "GPU Memory Controller", fmt("%.1f %%", double(*v)), "1");
    if (auto v = readSysNumber(util::joinPath(dev, "mem_info_vram_used")))
        gpu.add(data, "GPU Memory Used", fmt("%.1f MB", double(*v) / (1024.0 * 1024.0)), "0");
}

std::string devText(const hwmonDevice& d, const char* file) {
    return readSysText(util::joinPath(util::joinPath(d.dir, "device"), file)).value_or("");
}

std::string gpuCaption(const hwmonDevice& d) {
    if (d.name == "nouveau") return "NVIDIA GPU";
    std::string product = devText(d, "product_name");
    return product.empty() ? "AMD Radeon Graphics" : product;
}

std::string diskCaption(const hwmonDevice& d) {
    std::string model = devText(d, "model");
    if (!model.empty()) return model;
    return d.name == "nvme" ? "NVMe Drive" : "Drive";
}

// The board's maker and model as the firmware tables give them.
std::string boardCaption(const std::string& root) {
    auto vendor = readSysText(underRoot(root, "sys/class/dmi/id/board_vendor")).value_or("");
    auto model = readSysText(underRoot(root, "sys/class/dmi/id/board_name")).value_or("");
    static const std::pair<const char*, const char*> shortNames[] = {
        {"ASUSTeK", "ASUS"}, {"Micro-Star", "MSI"}, {"Gigabyte", "Gigabyte"}, {"ASRock", "ASRock"}};
    for (const auto& [prefix, brief] : shortNames)
        if (util::startsWith(vendor, prefix)) vendor = brief;
    std::string text = util::trim(vendor + " " + model);
    return text.empty() ? "Motherboard" : text;
}

item makeItem(std::string text, const char* icon, std::string idBase) {
    item it;
    it.text = std::move(text);
    it.icon = icon;
    it.idBase = std::move(idBase);
    return it;
}

std::string idOf(const hwmonDevice& d) { return std::string(hwmonIdPrefix) + d.key; }

void addCpuLoad(const std::string& root, item& cpu) {
    std::vector<double> load = cpuLoad(root);
    for (size_t i = 0; i < load.size(); ++i) {
        std::string name = i == 0 ? "CPU Total" : "CPU Core #" + std::to_string(i);
        cpu.sensors[loads].push_back(
            {std::move(name), fmt("%.1f %%", load[i]), "/hwmon/proc/stat/load/" + std::to_string(i)});
    }
}

item memoryItem(const memoryUse& m) {
    item mem = makeItem("Total Memory", "images_icon/ram.png", "/ram");
    mem.sensors[loads].push_back({"Memory", fmt("%.1f %%", m.loadPct), "/ram/load/0"});
    mem.sensors[data].push_back({"Memory Used", fmt("%.1f GB", m.usedGiB), "/ram/data/0"});
    mem.sensors[data].push_back({"Memory Available", fmt("%.1f GB", m.availableGiB), "/ram/data/1"});
    return mem;
}

item nvidiaItem(const platform::nvidiaGpu& g) {
    item it = makeItem(g.name, "images_icon/nvidia.png", "/gpu-nvidia/" + g.busId);
    if (g.tempC) it.add(temperatures, "GPU Core", fmt("%.1f °C", *g.tempC), "0");
    if (g.powerW) it.add(powers, "GPU Package", fmt("%.1f W", *g.powerW), "0");
    if (g.loadPct) it.add(loads, "GPU Core", fmt("%.1f %%", *g.loadPct), "0");
    if (g.memLoadPct) it.add(loads, "GPU Memory Controller", fmt("%.1f %%", *g.memLoadPct), "1");
    if (g.fanPct) it.add(loads, "GPU Fan", fmt("%.1f %%", *g.fanPct), "2");
    if (g.memUsedMiB) it.add(data, "GPU Memory Used", fmt("%.1f MB", *g.memUsedMiB), "0");
    return it;
}

util::ojson sensorJSON(const sensorOut& s, const groupInfo& g) {
    return {{"Text", s.name}, {"Value", s.value}, {"ImageURL", "images/transparent.png"},
            {"SensorId", s.sid}, {"Type", g.type}, {"Children", util::ojson::array()}};
}

util::ojson nodeJSON(const std::string& text, const std::string& icon) {
    return {{"Text", text}, {"Value", ""}, {"ImageURL", icon}, {"Children", util::ojson::array()}};
}

util::ojson itemJSON(const item& it) {
    util::ojson n = nodeJSON(it.text, it.icon);
    for (const auto& c : it.children)
        if (!c.empty()) n["Children"].push_back(itemJSON(c));
    for (size_t g = 0; g < groupCount; ++g) {
        if (it.sensors[g].empty()) continue;
        util::ojson gn = nodeJSON(groups[g].caption, groups[g].icon);
        for (const auto& s : it.sensors[g]) gn["Children"].push_back(sensorJSON(s, groups[g]));
        n["Children"].push_back(std::move(gn));
    }
    return n;
}

// Items of the same caption (two drives of one model) get " #2", " #3" so that their sensors
// keep apart in tile settings; the order of devices is stable, so the numbers are too.
void numberTwins(std::vector<item>& items) {
    std::map<std::string, int> seen;
    for (auto& it : items)
        if (int n = ++seen[it.text]; n > 1) it.text += " #" + std::to_string(n);
}

// The hardware items of one machine, gathered device by device.
struct machine {
    item board, cpu;
    std::vector<item> rams, gpus, disks, others;
};

// The item a device's sensors go into: a new one per device, except that every processor
// sensor device fills the one processor item and board chips are sub-items of the board.
void addDevice(const hwmonDevice& d, machine& m) {
    switch (hwmonClassOf(d.name)) {
        case hwmonClass::cpu: {
            std::string base = std::exchange(m.cpu.idBase, idOf(d));
            readDevice(d, m.cpu);
            m.cpu.idBase = base;
            return;
        }
        case hwmonClass::board:
            m.board.children.push_back(makeItem(chipCaption(d.name), "images_icon/chip.png", idOf(d)));
            readDevice(d, m.board.children.back());
            return;
        case hwmonClass::gpu:
            m.gpus.push_back(makeItem(gpuCaption(d),
                                      d.name == "nouveau" ? "images_icon/nvidia.png" : "images_icon/ati.png",
                                      idOf(d)));
            readDevice(d, m.gpus.back());
            readGpuExtras(d, m.gpus.back());
            return;
        case hwmonClass::disk:
            m.disks.push_back(makeItem(diskCaption(d), "images_icon/hdd.png", idOf(d)));
            readDevice(d, m.disks.back());
            return;
        case hwmonClass::ram:
            m.rams.push_back(makeItem("DIMM #" + std::to_string(m.rams.size() + 1), "images_icon/ram.png", idOf(d)));
            readDevice(d, m.rams.back());
            return;
        case hwmonClass::other:
            // Sensors of no known class (ACPI zones, network cards) stay visible for curves and
            // tiles chosen by hand, but carry no class.
            m.others.push_back(makeItem(d.name, "", idOf(d)));
            readDevice(d, m.others.back());
            return;
    }
}

util::ojson documentJSON(const std::string& host, const std::vector<item>& items) {
    util::ojson computer = nodeJSON(host.empty() ? "Computer" : host, "images_icon/computer.png");
    for (const auto& it : items)
        if (!it.empty()) computer["Children"].push_back(itemJSON(it));
    util::ojson doc = nodeJSON("Sensor", "");
    doc["Value"] = "Value";
    doc["Children"].push_back(std::move(computer));
    return doc;
}

}  // namespace

util::Result<std::string> hwmonDocumentNow(const std::string& root) {
    std::vector<hwmonDevice> devices = hwmonDevices(root);
    const bool haveStat = util::fileExists(underRoot(root, "proc/stat"));
    if (devices.empty() && !haveStat)
        return util::fail("no hardware sensors under " + underRoot(root, "sys/class/hwmon"));

    std::string model = cpuModel(root);
    machine m;
    m.board = makeItem(boardCaption(root), "images_icon/mainboard.png", "/hwmon/board");
    m.cpu = makeItem(model.empty() ? "CPU" : model, "images_icon/cpu.png", "/hwmon/cpu");
    for (const auto& d : devices) addDevice(d, m);
    if (haveStat) addCpuLoad(root, m.cpu);
    // The management library reports the host's own cards, never those of a folder standing in.
    if (root == "/")
        for (const auto& g : platform::nvidiaGpus()) m.gpus.push_back(nvidiaItem(g));

    std::vector<item> items;
    items.push_back(std::move(m.board));
    items.push_back(std::move(m.cpu));
    if (auto mem = readMemory(root)) items.push_back(memoryItem(*mem));
    for (auto* list : {&m.rams, &m.gpus, &m.disks, &m.others})
        for (auto& it : *list) items.push_back(std::move(it));
    numberTwins(items);
    std::string host = readSysText(underRoot(root, "proc/sys/kernel/hostname")).value_or("");
    return util::toJSON(documentJSON(host, items));
}

namespace {

// Readings still under way after their time was up: a driver that hangs on a read leaves its
// thread stuck, and no further thread is started while one is.
std::atomic<int> stuckReads{0};

struct pendingRead {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    bool late = false;  // the caller gave up waiting
    util::Result<std::string> result = util::fail("not read");
};

}  // namespace

util::Result<std::string> hwmonDocument(const std::string& root, std::chrono::milliseconds limit) {
    const std::string late = "the kernel's sensor files did not answer within " +
                             util::formatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(limit));
    if (stuckReads.load() > 0) return util::fail(late);
    auto p = std::make_shared<pendingRead>();
    std::thread([p, root] {
        auto r = hwmonDocumentNow(root);
        std::lock_guard lock(p->mu);
        if (p->late) --stuckReads;
        p->result = std::move(r);
        p->done = true;
        p->cv.notify_all();
    }).detach();
    std::unique_lock lock(p->mu);
    if (!p->cv.wait_for(lock, limit, [&] { return p->done; })) {
        // Counted until the read ends after all, if it ever does.
        p->late = true;
        ++stuckReads;
        return util::fail(late);
    }
    return std::move(p->result);
}

}  // namespace sensors
