#pragma once
// An in-memory display for protocol tests on the test clock: it answers "#VQ" and "#LQ" like
// the firmware, can answer late or not at all, and records every line it receives with the
// (fake) time. A read that finds nothing due waits up to its wait in test time, as a serial
// port read does, and returns early when bytes fall due meanwhile.
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "display/channel.h"
#include "util/clock.h"

namespace zhtest {

class FakeDisplay {
public:
    std::string versionReply = "#VR,ver=1.0.20,board=WS7B,lsync=1";
    std::string ledReply = "#LS,eff=1,col=ff0000";
    int dropVersionQueries = 0;            // leave this many "#VQ" unanswered
    util::Millis replyDelay{0};            // answer this late
    bool failReads = false;                // the display is gone
    // Answers the test gives to other lines (chart history, picture messages).
    std::function<void(FakeDisplay&, const std::string& line)> onLine;
    std::vector<std::pair<util::SysTime, std::string>> received;

    // Bytes the display sends on its own, `after` from now.
    void send(std::string bytes, util::Millis after = util::Millis{0}) {
        out_.push_back({util::now() + after, std::move(bytes)});
        std::stable_sort(out_.begin(), out_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& [t, l] : received) out.push_back(l);
        return out;
    }

    display::Channel channel() {
        return display::Channel{[this](char* buf, size_t cap, util::Millis wait) { return read(buf, cap, wait); },
                                [this](std::string_view d) { return write(d); }};
    }

private:
    util::Result<size_t> read(char* buf, size_t cap, util::Millis wait) {
        if (failReads) return util::fail("the device is gone");
        if (!due() && wait > util::Millis{0}) {
            if (!out_.empty())
                wait = std::min(wait, std::chrono::ceil<util::Millis>(out_.front().first - util::now()));
            util::sleepFor(wait);
        }
        size_t n = 0;
        while (n < cap && due()) {
            auto& chunk = out_.front().second;
            size_t take = std::min(cap - n, chunk.size());
            std::copy_n(chunk.begin(), take, buf + n);
            n += take;
            chunk.erase(0, take);
            if (chunk.empty()) out_.erase(out_.begin());
        }
        return n;
    }

    util::Status write(std::string_view data) {
        in_ += data;
        for (size_t at; (at = in_.find('\n')) != std::string::npos;) {
            std::string line = in_.substr(0, at);
            in_.erase(0, at + 1);
            received.push_back({util::now(), line});
            if (line == "#VQ") {
                if (dropVersionQueries > 0) --dropVersionQueries;
                else send(versionReply + "\n", replyDelay);
            } else if (line == "#LQ") {
                send(ledReply + "\n", replyDelay);
            } else if (onLine) {
                onLine(*this, line);
            }
        }
        return {};
    }

    bool due() const { return !out_.empty() && out_.front().first <= util::now(); }

    std::vector<std::pair<util::SysTime, std::string>> out_;
    std::string in_;
};

}  // namespace zhtest
