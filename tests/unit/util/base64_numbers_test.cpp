// Base64 as the picture chunks carry it, and the whole and decimal numbers read from history
// files and replies.
#include <gtest/gtest.h>

#include "util/base64.h"
#include "util/text.h"

namespace {

TEST(Base64, EncodesWithPaddingAndDecodesOnlyPaddedText) {
    // The last raw string needs its explicit length, since it starts with a zero byte that would
    // otherwise end it at once. Its text contains both "+" and "/".
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {std::string("\x00\xff\xfe\x3e\x3f", 5), "AP/+Pj8="},
    };
    for (const auto& [raw, text] : cases) {
        EXPECT_EQ(util::base64Encode(raw), text);
        EXPECT_EQ(util::base64Decode(text), raw) << text;
    }
    // 256 bytes are 85 groups of three and one byte over, so this round trip also ends in "==".
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    EXPECT_EQ(util::base64Decode(util::base64Encode(all)), all);
    // Refused are missing or misplaced padding, a lone character that cannot fill a byte, the "-"
    // of the URL alphabet, and spaces.
    for (const char* bad : {"Zg", "Zg=", "Z===", "Zg==Zg==", "Zm9-", "Zm 9", "=Zm9"})
        EXPECT_FALSE(util::base64Decode(bad)) << bad;
}

TEST(Numbers, WholeAndDecimalNumbersWithNothingAround) {
    // The largest 64-bit value is read, and one more gives nothing instead of being clamped.
    const std::pair<const char*, std::optional<long long>> whole[] = {
        {"0", 0}, {"-12", -12}, {"+3", 3}, {"9223372036854775807", 9223372036854775807LL},
        {"9223372036854775808", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt},
        {"+-5", std::nullopt}, {" 5", std::nullopt}, {"5 ", std::nullopt}, {"1.5", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& [text, want] : whole) EXPECT_EQ(util::parseInt(text), want) << text;
    // A decimal comma is refused, so "4,5" does not silently become 4.
    const std::pair<const char*, std::optional<double>> decimal[] = {
        {"45.125", 45.125}, {"-0.5", -0.5}, {"+7", 7}, {"1e3", 1000}, {"", std::nullopt},
        {"x", std::nullopt}, {"4,5", std::nullopt}, {" 1", std::nullopt}, {"+-1", std::nullopt},
    };
    for (const auto& [text, want] : decimal) EXPECT_EQ(util::parseFloat(text), want) << text;
}

}  // namespace
