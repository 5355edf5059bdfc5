// esptool stand-in for the tests, built for both targets. It accepts exactly the command line
// with which Helmsdeck writes display firmware, and prints what esptool 5.6 prints while it
// writes, its progress updates separated by carriage returns.
//
// Environment:
//   ZH_ESPTOOL_RECORD     file to append one JSON line to: the arguments, the content of
//                         THERMAVIX_CONFIG_DIR's "flash.lock" at start, the SHA-256 of the
//                         firmware file and whether the port could be opened
//   ZH_ESPTOOL_CONTROL    file whose first word chooses how to behave (read at start):
//                           ok (or no file)  write the whole image
//                           fail             stop at 46.9% with esptool's fatal error, status 2
//                           hang             print the banner, then wait until ended
//                           v4               print the progress as esptool 4 did, "(NN %)"
//                           chatty           print 100 extra lines before writing
//   ZH_ESPTOOL_OPEN_PORT  when "1", open the port for exclusive use first (as esptool does),
//                         failing like esptool when another program holds it
//   ZH_ESPTOOL_PAUSE_MS   pause between progress updates (default 10)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/env.h"
#include "platform/serial.h"
#include "util/digest.h"
#include "util/fs.h"
#include "util/json.h"
#include "util/text.h"

namespace {

void out(const std::string& s) { platform::writeStdout(s); }

const std::vector<std::string> kExpected = {"--chip",        "esp32s3",       "--port",       "<port>",
                                            "--baud",        "921600",        "--before",     "default-reset",
                                            "--after",       "watchdog-reset", "write-flash", "--flash-mode",
                                            "dio",           "--flash-freq",  "80m",          "--flash-size",
                                            "16MB",          "0x0",           "<file>"};

std::string progressLine(size_t done, size_t total) {
    const double pct = total ? 100.0 * double(done) / double(total) : 100.0;
    const int bar = int(pct * 30 / 100);
    std::string fill(size_t(bar), '=');
    if (bar < 30) fill += '>';
    fill.resize(30, ' ');
    char buf[160];
    std::snprintf(buf, sizeof buf, "Writing at 0x%08zx [%s] %5.1f%% %zu/%zu bytes...", done, fill.c_str(), pct, done,
                  total);
    return buf;
}

std::string oldProgressLine(size_t done, size_t total) {
    char buf[120];
    std::snprintf(buf, sizeof buf, "Writing at 0x%08zx... (%d %%)", done, int(100.0 * double(done) / double(total)));
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args = platform::programArgs(argc, argv);
    args.erase(args.begin());
    bool match = args.size() == kExpected.size();
    for (size_t i = 0; match && i < args.size(); ++i)
        if (kExpected[i][0] != '<' && args[i] != kExpected[i]) match = false;
    if (!match) {
        out("esptool stand-in: unexpected arguments:");
        for (const auto& a : args) out(" [" + a + "]");
        out("\n");
        return 2;
    }
    const std::string port = args[3], file = args[18];
    auto image = util::readFile(file);

    std::string mode = "ok";
    if (auto control = util::readFile(platform::getEnv("ZH_ESPTOOL_CONTROL")); control && !util::trim(*control).empty())
        mode = util::split(util::trim(*control), ' ')[0];
    const int pauseMs = platform::getEnv("ZH_ESPTOOL_PAUSE_MS").empty() ? 10 : std::atoi(platform::getEnv("ZH_ESPTOOL_PAUSE_MS").c_str());

    bool portOpened = false;
    std::unique_ptr<platform::SerialPort> held;
    if (platform::getEnv("ZH_ESPTOOL_OPEN_PORT") == "1") {
        auto p = platform::openSerial(port);
        portOpened = bool(p);
        if (p) held = std::move(*p);
    }
    if (std::string record = platform::getEnv("ZH_ESPTOOL_RECORD"); !record.empty()) {
        util::ojson j;
        j["args"] = args;
        auto lock = util::readFile(util::joinPath(platform::getEnv("THERMAVIX_CONFIG_DIR"), "flash.lock"));
        j["lock"] = lock ? util::ojson(*lock) : util::ojson();
        j["sha256"] = image ? util::sha256Hex(*image) : "";
        j["port_opened"] = portOpened;
        auto before = util::readFile(record);
        (void)util::writeFile(record, (before ? *before : "") + util::toJSON(j) + "\n");
    }

    out("esptool v5.6.0\n");
    if (platform::getEnv("ZH_ESPTOOL_OPEN_PORT") == "1" && !portOpened) {
        out("\nA fatal error occurred: Could not open " + port + ", the port is busy or doesn't exist.\n");
        return 2;
    }
    if (!image) {
        out("\nA fatal error occurred: No such file or directory: '" + file + "'\n");
        return 2;
    }
    out("Serial port " + port + "\n");
    out("Connecting....\n");
    if (mode == "hang") {
        std::this_thread::sleep_for(std::chrono::hours(1));
        return 0;
    }
    out("Connected to ESP32-S3 on " + port + ":\n");
    out("Chip type:          ESP32-S3 (QFN56) (revision v0.2)\n");
    out("Features:           Wi-Fi, BT 5 (LE), Dual Core + LP Core, 240MHz, Embedded PSRAM 8MB (AP_3v3)\n");
    out("Crystal frequency:  40MHz\n");
    out("MAC:                24:58:7c:d3:6a:10\n\n");
    out("Uploading stub flasher...\nRunning stub flasher...\nStub flasher running.\n");
    out("Changing baud rate to 921600...\nChanged.\n\n");
    if (mode == "chatty")
        for (int i = 1; i <= 100; ++i) out("Detail line " + std::to_string(i) + "\n");
    out("Configuring flash size...\n");
    const size_t total = image->size(), compressed = total / 3 + 1;
    char buf[160];
    std::snprintf(buf, sizeof buf, "Flash will be erased from 0x00000000 to 0x%08zx...\n", total - 1);
    out(buf);
    std::snprintf(buf, sizeof buf, "Compressed %zu bytes to %zu...\n", total, compressed);
    out(buf);
    const size_t steps = 8;
    for (size_t i = 0; i <= steps; ++i) {
        const size_t done = compressed * i / steps;
        if (mode == "fail" && done * 1000 > compressed * 469) {
            out(progressLine(compressed * 469 / 1000, compressed) + "\n");
            out("\nA fatal error occurred: Packet content transfer stopped (received 8 bytes)\n");
            return 2;
        }
        out((mode == "v4" ? oldProgressLine(done, compressed) : progressLine(done, compressed)) +
            (i == steps ? "\n" : "\r"));
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    std::snprintf(buf, sizeof buf, "Wrote %zu bytes (%zu compressed) at 0x00000000 in 1.2 seconds (874.0 kbit/s).\n",
                  total, compressed);
    out(buf);
    out("Hash of data verified.\n\n");
    out("Hard resetting via RTS pin...\n");
    return 0;
}
