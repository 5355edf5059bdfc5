// The background service as the program runs it (the same entry, the same command line), with
// one difference: the serial port list is the one given here, so displays simulated on
// pseudo-terminals are found as the USB displays they stand for. The product's discovery is
// unchanged; its replaceable port list is set before the service starts.
//
//   service_driver --port /tmp/ttyA [--port /tmp/ttyB ...] -- [service options, e.g. -lhm URL]
//   service_driver --port /tmp/ttyA ... --tick 50 --lhm URL
//
// With --tick the reader loop runs directly at that many milliseconds a tick, below the
// command line's least interval, so that many ticks fit in a short measurement of growth.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/run.h"
#include "display/discovery.h"
#include "service/reader.h"

int main(int argc, char** argv) {
    std::vector<platform::SerialPortInfo> ports;
    std::vector<std::string> args = {"ZentrovaHelmsdeck"};
    bool serviceArgs = false;
    long tickMs = 0;
    std::string lhm;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (serviceArgs) {
            args.push_back(a);
        } else if (a == "--") {
            serviceArgs = true;
        } else if (a == "--tick" && i + 1 < argc) {
            tickMs = std::stol(argv[++i]);
        } else if (a == "--lhm" && i + 1 < argc) {
            lhm = argv[++i];
        } else if (a == "--port" && i + 1 < argc) {
            platform::SerialPortInfo p;
            p.name = argv[++i];
            p.usb = true;
            p.vid = "303A";
            p.pid = "1001";
            p.serial = "BENCH" + std::to_string(ports.size() + 1);
            p.product = "simulated display";
            ports.push_back(p);
        } else {
            std::fprintf(stderr,
                         "usage: service_driver --port PATH ... (-- [service options] | --tick MS --lhm URL)\n");
            return 2;
        }
    }
    display::portLister() = [ports] { return util::Result<std::vector<platform::SerialPortInfo>>(ports); };
    if (tickMs <= 0) return app::run(args);
    reader::ReaderSettings opts;
    if (!lhm.empty()) opts.source.url = lhm;
    opts.interval = std::chrono::milliseconds(tickMs);
    return reader::runReader(opts);
}
