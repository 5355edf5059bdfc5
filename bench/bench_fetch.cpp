// The sensor fetch beside the plainest client there is: a blocking socket that keeps its
// connection and reads the reply into a buffer of the right size. Both ask a small server of
// this benchmark on loopback for the largest real document; the time is the CPU time of the
// asking thread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench_util.h"
#include "sensors/fetch.h"

namespace {

// Answers every request on every connection with the document, keeping connections open.
class docServer {
public:
    explicit docServer(const std::string& body) {
        reply_ = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\n\r\n" + body;
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("cannot listen");
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { acceptLoop(); });
    }
    ~docServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    int port() const { return port_; }

private:
    void acceptLoop() {
        for (;;) {
            int c = ::accept(listener_, nullptr, nullptr);
            if (c < 0) return;
            std::thread([this, c] { serve(c); }).detach();
        }
    }
    void serve(int c) {
        std::string in;
        char buf[4096];
        for (;;) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            in.append(buf, size_t(n));
            size_t end;
            while ((end = in.find("\r\n\r\n")) != std::string::npos) {
                in.erase(0, end + 4);
                if (::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL) < 0) break;
            }
        }
        ::close(c);
    }

    std::string reply_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

docServer& server() {
    static docServer s(largestDocument());
    return s;
}

// The plain client: one connection, a fixed request, the header read up to its end and the
// body read straight into a buffer sized from Content-Length.
class plainClient {
public:
    explicit plainClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("cannot connect");
        request_ = "GET /data.json HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    }
    ~plainClient() { ::close(fd_); }

    size_t get(std::string& body) {
        if (::send(fd_, request_.data(), request_.size(), MSG_NOSIGNAL) < 0) throw std::runtime_error("send");
        char head[4096];
        size_t have = 0;
        const char* end = nullptr;
        while (!end) {
            ssize_t n = ::recv(fd_, head + have, sizeof head - have, 0);
            if (n <= 0) throw std::runtime_error("recv");
            have += size_t(n);
            end = static_cast<const char*>(memmem(head, have, "\r\n\r\n", 4));
        }
        const char* cl = static_cast<const char*>(memmem(head, have, "Content-Length: ", 16));
        size_t length = std::strtoul(cl + 16, nullptr, 10);
        size_t already = have - size_t(end + 4 - head);
        body.resize(length);
        std::memcpy(body.data(), end + 4, already);
        for (size_t got = already; got < length;) {
            ssize_t n = ::recv(fd_, body.data() + got, length - got, 0);
            if (n <= 0) throw std::runtime_error("recv");
            got += size_t(n);
        }
        return length;
    }

private:
    int fd_ = -1;
    std::string request_;
};

void BM_FetchPlainSocket(benchmark::State& state) {
    plainClient client(server().port());
    std::string body;
    for (auto _ : state) benchmark::DoNotOptimize(client.get(body));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(largestDocument().size()));
}
BENCHMARK(BM_FetchPlainSocket);

// sensors::fetch as the reader loop calls it every tick: the kept connection, the body into
// the storage of the last tick.
void BM_FetchKeptConnection(benchmark::State& state) {
    sensors::Source src;
    src.url = "http://127.0.0.1:" + std::to_string(server().port()) + "/data.json";
    std::string body;
    if (!sensors::fetch(src, body)) throw std::runtime_error("fetch failed");
    allocCounter count{state};
    for (auto _ : state) {
        auto st = sensors::fetch(src, body);
        benchmark::DoNotOptimize(st);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(largestDocument().size()));
}
BENCHMARK(BM_FetchKeptConnection);

// The fetch as it was: a new connection, and a new reply, for every request.
void BM_FetchNewConnection(benchmark::State& state) {
    const std::string url = "http://127.0.0.1:" + std::to_string(server().port()) + "/data.json";
    allocCounter count{state};
    for (auto _ : state) {
        auto body = sensors::fetch(url);
        benchmark::DoNotOptimize(body);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(largestDocument().size()));
}
BENCHMARK(BM_FetchNewConnection);

}  // namespace
