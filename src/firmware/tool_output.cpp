/*
 * Turns raw tool output into trimmed lines and picks the percentage out of a line. Text arrives in
 * pieces cut anywhere, so lineSplitter keeps an unfinished line between calls to feed until a line
 * end or finish.
 */
#include "firmware/tool_output.h"

#include <boost/regex.hpp>

#include "util/text.h"

namespace firmware {

lineSplitter::lineSplitter(std::function<void(const std::string&)> onLine) : onLine_(std::move(onLine)) {}

void lineSplitter::emit() {
    std::string line = util::trim(buf_);
    buf_.clear();
    if (!line.empty()) onLine_(line);
}

void lineSplitter::feed(std::string_view piece) {
    for (char c : piece) {
        if (c == '\r' || c == '\n') {
            // A "\r\n" pair emits twice; the second time the buffer is empty and is skipped.
            emit();
            continue;
        }
        buf_ += c;
        if (buf_.size() >= kToolLineMax) emit();
    }
}

void lineSplitter::finish() { emit(); }

namespace {

std::optional<int> wholeNumber(const boost::ssub_match& m) {
    std::string digits = m.str();
    // At most three digits reach stoi, so it cannot overflow: "100" gives 100, "1000" gives
    // nothing.
    if (digits.empty() || digits.size() > 3) return std::nullopt;
    return std::stoi(digits);
}

}  // namespace

std::optional<int> esptoolPercent(std::string_view line) {
    static const boost::regex old(R"(\((\d+) ?%\))", boost::regex::perl);
    // The lazy `.*?` makes "12.3%" give 12; a greedy one would run on and capture the 3.
    static const boost::regex writing(R"(^Writing at 0x[0-9A-Fa-f]+\b.*?(\d+)(?:\.\d+)?%)", boost::regex::perl);
    const std::string text(line);
    boost::smatch m;
    if (boost::regex_search(text, m, old)) return wholeNumber(m[1]);
    if (boost::regex_search(text, m, writing)) return wholeNumber(m[1]);
    return std::nullopt;
}

std::optional<int> bossacPercent(std::string_view line) {
    static const boost::regex pattern(R"(\] (\d+)% \()", boost::regex::perl);
    const std::string text(line);
    boost::smatch m;
    if (boost::regex_search(text, m, pattern)) return wholeNumber(m[1]);
    return std::nullopt;
}

}  // namespace firmware
