#pragma once
// The OpenRGB SDK server stand-in (tests/tools/openrgb_server.py) as a separate process on a
// free loopback port, serving the real controller records of tests/fixtures/openrgb/ (and, on
// request, further controllers given as JSON). Tests read what it received and what it now
// holds from its record file, and steer it through its control file. Tests skip where the
// stand-in cannot run (no Python, as under the Windows build's runner).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../settings/settings_env.h"
#include "platform/process.h"
#include "rgb/openrgb_client.h"
#include "util/fs.h"
#include "util/json.h"
#include "util/text.h"

namespace zhtest {

inline std::string standinScript() { return std::string(ZH_SOURCE_DIR) + "/tests/tools/openrgb_server.py"; }

// A controller that is not in the captures, with modes whose fields all differ, so that a
// mode update read in the wrong layout shows: "Breathing" (speed 10-30, brightness 0-255,
// 1-2 colours, left/right), "Rainbow Wave" (speed 30-10, brightness 100-0, up/down),
// "Static" (one colour), "Direct" (per-LED), and 12 LEDs on one zone with alternate names
// (which newer servers send after the colours).
inline const char* labStrip = R"([{
  "name": "Lab Strip", "type": 4, "vendor": "Zentrova Lab", "description": "ARGB strip",
  "version": "1.2", "serial": "LAB-0001", "location": "HID: /dev/hidraw7", "active_mode": 0,
  "modes": [
    {"name": "Direct", "value": 0, "flags": 32, "color_mode": 1},
    {"name": "Breathing", "value": 2, "flags": 83, "speed_min": 10, "speed_max": 30,
     "brightness_min": 0, "brightness_max": 255, "colors_min": 1, "colors_max": 2, "speed": 15,
     "brightness": 128, "direction": 1, "color_mode": 2, "colors": [255]},
    {"name": "Rainbow Wave", "value": 3, "flags": 21, "speed_min": 30, "speed_max": 10,
     "brightness_min": 100, "brightness_max": 0, "speed": 20, "brightness": 50, "direction": 3},
    {"name": "Static", "value": 4, "flags": 80, "brightness_min": 0, "brightness_max": 100,
     "colors_min": 1, "colors_max": 1, "brightness": 100, "color_mode": 2, "colors": [65280]}
  ],
  "zones": [{"name": "Strip", "type": 1, "leds_min": 1, "leds_max": 60, "leds_count": 12}],
  "leds": [["LED 1", 0], ["LED 2", 1], ["LED 3", 2], ["LED 4", 3], ["LED 5", 4], ["LED 6", 5],
           ["LED 7", 6], ["LED 8", 7], ["LED 9", 8], ["LED 10", 9], ["LED 11", 10], ["LED 12", 11]],
  "colors": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0],
  "led_alt_names": ["Front 1", "Front 2", "Front 3", "Front 4", "Front 5", "Front 6",
                    "Back 1", "Back 2", "Back 3", "Back 4", "Back 5", "Back 6"],
  "flags": 2
}])";

class Standin {
public:
    // `options` are the program's own ("--version", "3", "--chatter", ...); `extra` a JSON
    // list of further controllers.
    explicit Standin(std::vector<std::string> options = {}, const std::string& extra = {}) {
        dir_ = freshTempDir();
        std::vector<std::string> args = {standinScript(), "--port-file", (dir_ / "port").string(),
                                         "--record", (dir_ / "record.jsonl").string(),
                                         "--control", (dir_ / "control").string(), "--exit-after", "300"};
        if (!extra.empty()) {
            std::ofstream(dir_ / "extra.json") << extra;
            args.push_back("--extra");
            args.push_back((dir_ / "extra.json").string());
        }
        args.insert(args.end(), options.begin(), options.end());
        std::ofstream(dir_ / "control").close();
        auto pid = platform::startDetached("python3", args, {}, [exited = exited_](int) { *exited = true; });
        if (!pid) {
            error_ = pid.error();
            return;
        }
        if (!eventually([&] { return std::filesystem::exists(dir_ / "port") || *exited_; }) || *exited_) {
            error_ = "the stand-in did not start";
            return;
        }
        port_ = util::trim(readText(dir_ / "port"));
    }
    ~Standin() {
        command("quit");
        eventually([&] { return exited_->load(); });
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    Standin(const Standin&) = delete;
    Standin& operator=(const Standin&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    std::string address() const { return "127.0.0.1:" + port_; }

    void command(const std::string& text) {
        std::ofstream(dir_ / "control", std::ios::app) << text << "\n";
    }
    // Sends a command and waits until the stand-in has taken it.
    bool commandTaken(const std::string& text) {
        auto taken = [&] {
            size_t n = 0;
            for (auto& e : events("command"))
                if (e["text"] == text) ++n;
            return n;
        };
        const size_t before = taken();
        command(text);
        return eventually([&] { return taken() > before; });
    }

    // Every event so far of one kind ("packet", "mode", "leds", "connect", "ignored", ...), or
    // of every kind.
    std::vector<util::ojson> events(const std::string& kind = {}) const {
        std::vector<util::ojson> out;
        auto text = util::readFile((dir_ / "record.jsonl").string());
        if (!text) return out;
        for (const auto& line : util::split(*text, '\n')) {
            if (line.empty()) continue;
            auto j = util::parseJSON(line);
            if (j && (kind.empty() || (*j)["event"] == kind)) out.push_back(*j);
        }
        return out;
    }
    std::vector<util::ojson> packets(uint32_t id) const {
        std::vector<util::ojson> out;
        for (auto& e : events("packet"))
            if (e["id"] == id) out.push_back(e);
        return out;
    }

private:
    std::filesystem::path dir_;
    std::string port_, error_;
    std::shared_ptr<std::atomic<bool>> exited_ = std::make_shared<std::atomic<bool>>(false);
};

// The real controllers of the captures at every protocol version, as the stand-in encodes
// them: records[index][version]. Empty when the stand-in cannot run here.
inline const std::vector<std::vector<std::string>>& realRecords() {
    static const std::vector<std::vector<std::string>> all = [] {
        std::vector<std::vector<std::string>> out;
        auto r = platform::runHidden("python3", {standinScript(), "--dump-all"}, std::chrono::seconds(30));
        if (!r || r->exitCode != 0) return out;
        for (const auto& line : util::split(r->output, '\n')) {
            auto parts = util::split(util::trim(line), ' ');
            if (parts.size() != 3) continue;
            const size_t index = std::stoul(parts[0]), version = std::stoul(parts[1]);
            if (out.size() <= index) out.resize(index + 1, std::vector<std::string>(6));
            std::string bytes;
            for (size_t i = 0; i + 1 < parts[2].size(); i += 2)
                bytes.push_back(char(std::stoi(parts[2].substr(i, 2), nullptr, 16)));
            out[index].at(version) = bytes;
        }
        return out;
    }();
    return all;
}

// Whether the stand-in can run here at all (checked once).
inline bool standinAvailable() { return !realRecords().empty(); }

// Controller `index` of the captures as a server of protocol `version` sends it.
inline std::string realRecord(int index, int version) { return realRecords().at(size_t(index)).at(size_t(version)); }

// Points the program's OpenRGB client at a stand-in for one test.
class AddressGuard {
public:
    explicit AddressGuard(const std::string& address) { rgb::setOrgbServerAddress(address); }
    ~AddressGuard() { rgb::setOrgbServerAddress("127.0.0.1:6742"); }
};

// A loopback port on which nothing listens.
inline std::string closedAddress() { return "127.0.0.1:9"; }

}  // namespace zhtest

#define SKIP_WITHOUT_STANDIN()                                                  \
    do {                                                                         \
        if (!zhtest::standinAvailable()) GTEST_SKIP() << "no OpenRGB stand-in here"; \
    } while (0)
