#pragma once
// Reading what a flashing tool prints: its output cut into lines at every carriage return and
// line feed (so each in-place progress update is a line of its own), and the progress figures
// of esptool and bossac.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace firmware {

// A line longer than this is handed on in pieces of this size.
inline constexpr size_t kToolLineMax = 64 * 1024;

class lineSplitter {
public:
    // Called with each line, white space trimmed; empty lines are skipped.
    explicit lineSplitter(std::function<void(const std::string&)> onLine);
    void feed(std::string_view piece);
    // Hands on what is left after the last line end.
    void finish();

private:
    void emit();
    std::function<void(const std::string&)> onLine_;
    std::string buf_;
};

// esptool's progress in whole percent: "(12 %)" as esptool 4 prints it, or the percentage of a
// "Writing at 0x..." line as esptool 5 prints it ("Writing at 0x00010000 [==>  ]  12.3% ...").
std::optional<int> esptoolPercent(std::string_view line);

// bossac's progress: the number of "] 46% (" in "[=====     ] 46% (1888/4096 pages)".
std::optional<int> bossacPercent(std::string_view line);

}  // namespace firmware
