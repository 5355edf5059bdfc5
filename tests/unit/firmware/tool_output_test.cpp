// Reading the flashing tools' output: lines cut at carriage returns and line feeds, and the
// progress figures of esptool 4, esptool 5 and bossac.
#include "firmware/tool_output.h"

#include <gtest/gtest.h>

namespace {

using firmware::bossacPercent;
using firmware::esptoolPercent;

// Lines are handed on trimmed, and blank ones are dropped, so "\r\n" ends one line and not two.
TEST(LineSplitter, CarriageReturnsLineFeedsAndLongLines) {
    std::vector<std::string> got;
    firmware::lineSplitter s([&](const std::string& l) { got.push_back(l); });
    // Ends in the middle of an address. "0x" here and "5" in the next piece must come out as one
    // line, since a read from a pipe can stop anywhere.
    s.feed("esptool v5.6.0\r\nWriting at 0x0 [>   ]   0.0% 0/10 bytes...\rWriting at 0x");
    s.feed("5 [==>]  50.0% 5/10 bytes...\r  \n\n  Hash of data verified.  \nHard reset");
    s.feed(std::string(70000, 'x'));
    // Hands over the rest, which has no line end of its own.
    s.finish();
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0], "esptool v5.6.0");
    EXPECT_EQ(got[1], "Writing at 0x0 [>   ]   0.0% 0/10 bytes...");
    EXPECT_EQ(got[2], "Writing at 0x5 [==>]  50.0% 5/10 bytes...");
    EXPECT_EQ(got[3], "Hash of data verified.");
    EXPECT_EQ(got[4].size(), firmware::kToolLineMax);  // "Hard reset" and the x's up to the limit
    EXPECT_EQ(got[4].substr(0, 10), "Hard reset");
    // "Hard reset" and 70000 x's make 70010 characters: the first kToolLineMax went out as got[4]
    // and the remainder follows here, so a long line is cut but nothing is lost.
    EXPECT_EQ(got[5].size(), 70000 + 10 - firmware::kToolLineMax);
}

// Every line goes through both readers, and each must ignore the other tool's progress. No value
// means the line is not progress, which differs from 0.
TEST(ToolProgress, EsptoolAndBossacLines) {
    struct Case {
        const char* line;
        std::optional<int> esptool, bossac;
    };
    // Fractions are dropped, so 12.3% reads as 12. A percentage alone is not enough for esptool:
    // the same bar after "Reading at" gives nothing.
    const Case cases[] = {
        {"Writing at 0x00010000... (7 %)", 7, std::nullopt},
        {"Writing at 0x00010000... (12%)", 12, std::nullopt},
        {"(100 %)", 100, std::nullopt},
        {"Writing at 0x00000000 [==>                           ]  12.3% 41000/334144 bytes...", 12, std::nullopt},
        {"Writing at 0x0002a000 [==============================] 100.0% 334144/334144 bytes...", 100, std::nullopt},
        {"Writing at 0x00000000 [                              ]   0.0% 0/334144 bytes...", 0, std::nullopt},
        {"Wrote 334144 bytes (41000 compressed) at 0x00000000 in 4.3 seconds (621.7 kbit/s).", std::nullopt, std::nullopt},
        {"Compressed 131072 bytes to 41000...", std::nullopt, std::nullopt},
        {"Flash will be erased from 0x00000000 to 0x0001ffff...", std::nullopt, std::nullopt},
        {"Hash of data verified.", std::nullopt, std::nullopt},
        {"Reading at 0x00000000 [==>  ]  12.3% 41000/334144 bytes...", std::nullopt, std::nullopt},
        {"[=====     ] 46% (1888/4096 pages)", std::nullopt, 46},
        {"[==============================] 100% (4096/4096 pages)", std::nullopt, 100},
        {"[                              ] 0% (0/4096 pages)", std::nullopt, 0},
        {"Device       : ATSAMD21x18", std::nullopt, std::nullopt},
        {"Verify successful", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(esptoolPercent(c.line), c.esptool) << c.line;
        EXPECT_EQ(bossacPercent(c.line), c.bossac) << c.line;
    }
}

}  // namespace
