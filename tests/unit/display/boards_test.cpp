/*
 * Pins down how firmware versions are ordered, which board id wins when the device's report and
 * the user's choice differ, and what the board table holds. The first two are linked: at 1.0.9 the
 * choice overrides the report, at 1.0.10 it no longer does. Nothing here needs a device.
 */
#include "display/boards.h"

#include <gtest/gtest.h>

namespace {

using display::effectiveBoard;
using display::verCmp;

TEST(VerCmp, ComparesPartByPart) {
    struct Case {
        const char* a;
        const char* b;
        int want;
    };
    // Parts compare as numbers: 9 is below 10, so 1.0.9 comes before 1.0.10, where a plain text
    // comparison would say the opposite. Missing parts count as 0, so 1.2 equals 1.2.0 but is
    // below 1.2.0.1.
    const Case cases[] = {
        {"1.0.9", "1.0.10", -1},
        {"1.0.10", "1.0.9", 1},
        {"1.2", "1.2.0", 0},
        {"1.2.0.1", "1.2", 1},
        {"V1.0.20", "1.0.20", 0},
        {"1.0.20", "1.0.20-beta", 0},
        {"v2.0", "1.99.99", 1},
        {"1.x.3", "1.0.3", 0},     // a part that is not a number reads 0
        {"1.0.2b3", "1.0.0", 0},   // digits with a letter inside are not a number
        {"", "0.0", 0},
        {"", "1.0.10", -1},
        {"99999999999999999999", "1", -1},  // too large to read: 0
        {"1.0.9", "1.0.9", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(verCmp(c.a, c.b), c.want) << c.a << " vs " << c.b;
        // Swapping the sides must flip the sign, so each row also covers the odd input on the
        // other side.
        EXPECT_EQ(verCmp(c.b, c.a), -c.want) << c.b << " vs " << c.a;
    }
}

TEST(EffectiveBoard, ReportedUnlessOldFirmwareOrUnknown) {
    struct Case {
        const char* reported;
        const char* version;
        const char* chosen;
        const char* want;
    };
    // An empty version is a case of its own: verCmp reads it as 0, below 1.0.10, yet the report
    // still wins over the choice. An unknown id is never returned; without a choice the result is
    // empty.
    const Case cases[] = {
        {"WS7B", "1.0.9", "SC01", "SC01"},   // old firmware: the user's choice wins
        {"WS7B", "1.0.10", "SC01", "WS7B"},  // reliable firmware: what it reports
        {"WS7B", "1.0.9", "", "WS7B"},       // old firmware but no choice
        {"WS7B", "", "SC01", "WS7B"},        // no version reported
        {"XYZ1", "1.0.20", "", ""},          // unknown model, no choice
        {"XYZ1", "1.0.20", "SC01", "SC01"},
        {"", "", "SC01", "SC01"},            // never answered
        {"", "", "", ""},
        {"sc01", "1.0.20", "", ""},          // ids are compared exactly
        {"SC01", "1.0.20", "WS7B", "SC01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(effectiveBoard(c.reported, c.version, c.chosen), c.want)
            << c.reported << " " << c.version << " " << c.chosen;
}

TEST(BoardTable, LooksUpExactUpperCaseIds) {
    ASSERT_EQ(display::boardTable().size(), 2u);
    const auto* ws = display::findBoard("WS7B");
    // Stops the test here, since the lines below dereference the pointer.
    ASSERT_NE(ws, nullptr);
    EXPECT_EQ(ws->Name, "7\" display");
    EXPECT_EQ(ws->W, 1024);
    EXPECT_EQ(ws->H, 600);
    EXPECT_EQ(ws->FileFormat, "Thermavix_7inch_vX.Y.Z.bin");
    const auto* sc = display::findBoard("SC01");
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->Name, "3.5\" display");
    EXPECT_EQ(sc->W, 480);
    EXPECT_EQ(sc->H, 320);
    EXPECT_EQ(sc->FileFormat, "Thermavix_3.5inch_vX.Y.Z.bin");

    EXPECT_EQ(display::findBoard("ws7b"), nullptr);
    EXPECT_EQ(display::findBoard(""), nullptr);
    EXPECT_EQ(display::boardName("SC01"), "3.5\" display");
    // Unlike findBoard, which gives a null pointer, boardName answers an unknown id with a general
    // word.
    EXPECT_EQ(display::boardName("sc01"), "display");
    EXPECT_EQ(display::boardName("XYZ1"), "display");
    // Comparing the whole text also fixes the order of the keys and the escaped quote in the name.
    EXPECT_EQ(util::toJSON(display::boardJSON(*ws)),
              R"({"ID":"WS7B","Name":"7\" display","W":1024,"H":600,)"
              R"("FileFormat":"Thermavix_7inch_vX.Y.Z.bin"})");
}

}  // namespace
