/*
 * Checks the time stamp written into start.request and the time reported back from that file.
 * parseBack turns the stamp into an instant again, so the comparisons hold in whatever zone the
 * machine runs. The request test writes the file under a fake clock, then changes the file's
 * modification time to show that requestTime follows that and not the text inside.
 */
#include "settings/requests.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "settings_env.h"

namespace {

using namespace std::chrono_literals;

// Reads "2006-01-02T15:04:05[.frac](Z|+hh:mm)" back to a time, to check the text is the right
// instant whatever the machine's time zone.
util::SysTime parseBack(const std::string& text) {
    std::smatch m;
    static const std::regex re(
        R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d{1,9})?(Z|([+-])(\d{2}):(\d{2})))");
    EXPECT_TRUE(std::regex_match(text, m, re)) << text;
    // EXPECT_TRUE records a failure but carries on, so text that did not match must leave here
    // before the groups are read.
    if (m.empty()) return {};
    using namespace std::chrono;
    sys_days day = year(std::stoi(m[1])) / std::stoi(m[2]) / std::stoi(m[3]);
    auto t = sys_time<nanoseconds>(day) + hours(std::stoi(m[4])) + minutes(std::stoi(m[5])) +
             seconds(std::stoi(m[6]));
    if (m[7].matched) {
        std::string frac = m[7].str().substr(1);
        // Padding on the right makes the digits count nanoseconds: ".12" becomes "120000000",
        // which is 120 ms.
        frac.resize(9, '0');
        t += nanoseconds(std::stoll(frac));
    }
    if (m[8] != "Z") {
        auto off = hours(std::stoi(m[10])) + minutes(std::stoi(m[11]));
        // The offset says how far local time is ahead of UTC, so it is taken off: 12:00+02:00 is
        // 10:00Z.
        t += m[9] == "+" ? -off : off;
    }
    return time_point_cast<util::SysTime::duration>(t);
}

TEST(RequestStamp, IsRfc3339WithTrimmedNanoseconds) {
    using namespace std::chrono;
    // This is 2024-05-01T14:03:59Z, a whole second, so any fraction in the text comes from the
    // amount added below.
    const util::SysTime base{seconds(1714572239)};
    const std::pair<util::SysTime, std::string> cases[] = {
        {base, ""},
        {base + milliseconds(120), ".12"},
        {base + microseconds(1), ".000001"},
        {base + duration_cast<util::SysTime::duration>(nanoseconds(999999999)), ".999999999"},
    };
    for (const auto& [t, frac] : cases) {
        std::string text = settings::rfc3339NanoLocal(t);
        SCOPED_TRACE(text);
        EXPECT_EQ(parseBack(text), t);
        // The date and time up to the seconds take 19 characters, so a fraction can only begin at
        // index 19.
        const bool hasFraction = text.size() > 19 && text[19] == '.';
        EXPECT_EQ(hasFraction ? text.substr(19, frac.size()) : "", frac);
    }
}

class StartRequest : public zhtest::SettingsTest {};

TEST_F(StartRequest, WritesTheTimeAndReportsTheFileTime) {
    zhtest::FakeClock clock;
    // A default time means that there is no request file yet.
    EXPECT_EQ(settings::requestTime(), util::SysTime{});
    ASSERT_TRUE(settings::requestStart());  // creates the settings folder as needed
    std::string content = zhtest::readText(file("start.request"));
    // The fake clock moves only when something sleeps, so the stamp must match it exactly.
    EXPECT_EQ(parseBack(content), clock.now()) << content;
    EXPECT_NE(settings::requestTime(), util::SysTime{});

    const util::SysTime when = clock.now() - 42s;
    zhtest::setModTime(file("start.request"), when);
    // Both sides are cut to whole seconds, since a file system may store times more coarsely than
    // the clock gives them.
    EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(settings::requestTime()),
              std::chrono::floor<std::chrono::seconds>(when));
}

}  // namespace
