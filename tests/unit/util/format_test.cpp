/*
 * Checks the text helpers for quoting, plain numbers, padding and durations against fixed tables.
 * Durations are tested in both directions, and the refusals by their exact error text.
 */
#include "util/format.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

TEST(Format, QuoteEscapesLikeTheGoVerb) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"", "\"\""},
        {"COM5", "\"COM5\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"tab\there\nnl", "\"tab\\there\\nnl\""},
        {std::string("\x01\x7f", 2), "\"\\x01\\x7f\""},
        {"45 \xC2\xB0" "C", "\"45 \xC2\xB0" "C\""},  // printable non-ASCII stays
        {"bad\xff", "\"bad\\xff\""},
        {"\xE2\x80\xA8", "\"\\u2028\""},
    };
    for (const auto& c : cases) EXPECT_EQ(util::quote(c.in), c.want) << c.in;
}

TEST(Format, FloatsAreShortestWithoutExponent) {
    struct Case {
        double in;
        std::string want;
    } cases[] = {
        {90, "90"}, {85.5, "85.5"}, {0, "0"}, {0.1, "0.1"}, {1e21, "1000000000000000000000"},
        {1e-7, "0.0000001"}, {-3.25, "-3.25"}, {123456789.125, "123456789.125"},
    };
    for (const auto& c : cases) EXPECT_EQ(util::formatFloat(c.in), c.want);
}

// A negative width pads on the left. The degree sign is two bytes but one character, so with "C"
// it gets three spaces to reach 5. Longer text is never cut.
TEST(Format, PadCountsCharactersNotBytes) {
    EXPECT_EQ(util::pad("ab", 5), "ab   ");
    EXPECT_EQ(util::pad("ab", -5), "   ab");
    EXPECT_EQ(util::pad("\xC2\xB0" "C", 5), "\xC2\xB0" "C   ");
    EXPECT_EQ(util::pad("longer than five", 5), "longer than five");
}

// Writing normalises, so the text need not come back as it was read: 60s becomes 1m0s and 1h
// becomes 1h0m0s. Below one second the unit drops to ms, µs or ns.
TEST(Format, DurationsReadAndWriteLikeGo) {
    struct Case {
        std::string text;
        std::chrono::nanoseconds value;
        std::string written;
    } cases[] = {
        {"500ms", 500ms, "500ms"},
        {"1m30s", 90s, "1m30s"},
        {"1s", 1s, "1s"},
        {"60s", 60s, "1m0s"},
        {"1h", 1h, "1h0m0s"},
        {"1.5s", 1500ms, "1.5s"},
        {"0", 0s, "0s"},
        {"2h45m", 165min, "2h45m0s"},
        {"1.5us", 1500ns, "1.5\xC2\xB5s"},
        {"-2s", -2s, "-2s"},
        {"250ns", 250ns, "250ns"},
    };
    for (const auto& c : cases) {
        auto d = util::parseDuration(c.text);
        ASSERT_TRUE(d) << c.text << ": " << d.error();
        EXPECT_EQ(*d, c.value) << c.text;
        EXPECT_EQ(util::formatDuration(c.value), c.written);
    }
}

// A bare "5" lacks its unit, although "0" is accepted above. The message quotes the whole input,
// even when just the tail is wrong, as in "1s2".
TEST(Format, MalformedDurationsAreRefused) {
    struct Case {
        std::string text, error;
    } cases[] = {
        {"", "time: invalid duration \"\""},
        {"5", "time: missing unit in duration \"5\""},
        {"5x", "time: unknown unit \"x\" in duration \"5x\""},
        {"abc", "time: invalid duration \"abc\""},
        {".s", "time: invalid duration \".s\""},
        {"1s2", "time: missing unit in duration \"1s2\""},
    };
    for (const auto& c : cases) {
        auto d = util::parseDuration(c.text);
        ASSERT_FALSE(d) << c.text;
        EXPECT_EQ(d.error(), c.error);
    }
}

}  // namespace
