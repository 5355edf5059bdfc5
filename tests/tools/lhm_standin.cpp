// A stand-in for LibreHardwareMonitor's program, built for both targets: tests put it into a
// "LibreHardwareMonitor.zip" under the program's own name, so that the service unpacks, starts,
// restarts and checks it as it would the real one. It serves a small sensor document at
// /data.json on 127.0.0.1:8085 (any other path gets 404) until it is ended.
//
// Environment:
//   ZH_LHM_STANDIN_LOG     file to append one line to at every start: the working folder
//   ZH_LHM_STANDIN_SILENT  when "1", run without opening the web server (a monitor that runs
//                          but does not answer)
#include <boost/asio.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/env.h"
#include "util/fs.h"

namespace {

const char* const document =
    R"({"id":0,"Text":"Sensor","Value":"","ImageURL":"","Children":[{"id":1,"Text":"PC","Value":"",)"
    R"("ImageURL":"","Children":[{"id":2,"Text":"Test CPU","Value":"","ImageURL":"images_icon/cpu.png",)"
    R"("Children":[{"id":3,"Text":"Temperatures","Value":"","ImageURL":"","Children":[{"id":4,)"
    R"("Text":"CPU Package","Value":"45.0 °C","ImageURL":"","SensorId":"/intelcpu/0/temperature/0",)"
    R"("Type":"Temperature","Children":[]}]}]}]}]})";

void answer(boost::asio::ip::tcp::socket& s) {
    boost::asio::streambuf buf;
    boost::system::error_code ec;
    boost::asio::read_until(s, buf, "\r\n\r\n", ec);
    if (ec) return;
    std::string head{boost::asio::buffers_begin(buf.data()), boost::asio::buffers_end(buf.data())};
    const bool data = head.rfind("GET /data.json ", 0) == 0;
    const std::string body = data ? document : "not found";
    const std::string reply = std::string(data ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                              "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
    boost::asio::write(s, boost::asio::buffer(reply), ec);
    s.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
}

}  // namespace

int main() {
    if (std::string log = platform::getEnv("ZH_LHM_STANDIN_LOG"); !log.empty())
        std::ofstream(util::u8path(log), std::ios::app) << util::pathString(std::filesystem::current_path()) << "\n";
    if (platform::getEnv("ZH_LHM_STANDIN_SILENT") == "1") {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io);
    const boost::asio::ip::tcp::endpoint at(boost::asio::ip::make_address("127.0.0.1"), 8085);
    acceptor.open(at.protocol());
    acceptor.bind(at);
    acceptor.listen();
    for (;;) {
        boost::asio::ip::tcp::socket s(io);
        boost::system::error_code ec;
        acceptor.accept(s, ec);
        if (!ec) answer(s);
    }
}
