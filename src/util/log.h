#pragma once
// The console log: every line starts with the local time ("15:04:05") and a blank; a message
// identical to the previous one is not printed again, so a fault that repeats every second
// shows once.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace util {

class ConsoleLog {
public:
    using Sink = std::function<void(std::string_view line)>;
    // Prints `message` unless it equals the previous message. Returns whether it was printed.
    bool print(std::string_view message);
    // Replaces where lines go (standard output by default): the program installs the console
    // at start; tests collect them. The sink is called under the log's lock.
    void setSink(Sink sink);

private:
    std::mutex mu_;
    std::string last_;
    Sink sink_;
};

ConsoleLog& consoleLog();
inline bool logLine(std::string_view message) { return consoleLog().print(message); }

// "15:04:05" of the local time.
std::string clockText(std::chrono::system_clock::time_point t);

}  // namespace util
