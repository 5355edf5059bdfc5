// Value texts as the hardware monitor writes them, in every locale seen on real PCs.
#include <gtest/gtest.h>

#include <cmath>

#include "sensors/value.h"

namespace {

struct valueCase {
    const char* text;
    bool found;
    double value;
    const char* unit;
};

TEST(ParseValue, Table) {
    const valueCase cases[] = {
        {"45.0 °C", true, 45, "C"},
        {"45,5 °C", true, 45.5, "C"},
        {"1,234.5 RPM", true, 1234.5, "RPM"},
        {"1,234 RPM", true, 1.234, "RPM"},
        {"12.5 W", true, 12.5, "W"},
        {"100.0 MB/s", true, 100, "MB/S"},
        {"-", false, 0, ""},
        {"", false, 0, ""},
        {"Value", false, 0, ""},
        {"NaN %", false, 0, ""},
        {"-0,5 °C", true, -0.5, "C"},
        {"+12,072 V", true, 12.072, "V"},
        {"  3.3 V  ", true, 3.3, "V"},
        {"\xC2\xA0" "42 W", true, 42, "W"},              // no-break space in front
        {"45,0 \xC3\xA2\xC2\xB0" "C", true, 45, "C"},    // degree sign garbled as "â°"
        {"45°C", true, 45, "C"},
        {"45 °C max", true, 45, "C"},                    // degree and C win over the rest
        {"45 c", true, 45, "C"},                         // a lone C without the sign
        {"98,6 °F", true, 98.6, "F"},
        {"98.6 F", true, 98.6, "F"},
        {"45 °C/°F", true, 45, "F"},                     // both named: Fahrenheit is settled last
        {"45 °F (C)", true, 45, "F"},
        {"7", true, 7, ""},
        {".5 V", true, 0.5, "V"},
        {"5. V", true, 5, "V"},
        {"1.2.3 V", false, 0, ""},
        {"1,2,3 V", false, 0, ""},                       // only the first comma is decimal
        {"1,234,567.5 B", true, 1234567.5, "B"},
        {"1-2 V", false, 0, ""},
        {"+-1 V", false, 0, ""},
        {".", false, 0, ""},
        {"12 abcdefghij", true, 12, "ABCDEFG"},          // cut to seven
        {"3 GB / s", true, 3, "GB/S"},                   // blanks dropped
        {"5 \xC2\xB5s", true, 5, "S"},                   // non-ASCII dropped
        {"2.21394452E+10", true, 2.21394452, "E+10"},    // no exponent in value texts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = sensors::parseValue(c.text);
        EXPECT_EQ(r.found, c.found);
        if (!c.found) continue;
        EXPECT_DOUBLE_EQ(r.value, c.value);
        EXPECT_EQ(r.unit, c.unit);
    }
}

TEST(ParseValue, HugeNumbersAreNotNumbers) {
    std::string big(400, '9');
    EXPECT_FALSE(sensors::parseValue(big + " W").found);
    auto tiny = sensors::parseValue("0." + std::string(400, '0') + "1 W");
    ASSERT_TRUE(tiny.found);
    EXPECT_EQ(tiny.value, 0);
}

TEST(ParseValue, NegativeZeroKeepsItsSign) {
    auto r = sensors::parseValue("-0,0 °C");
    ASSERT_TRUE(r.found);
    EXPECT_TRUE(std::signbit(r.value));
}

TEST(Contains, LowerCasesTheTextOnly) {
    EXPECT_TRUE(sensors::contains("CPU Package", {"package"}));
    EXPECT_TRUE(sensors::contains("GPU Hot Spot", {"hotspot", "hot spot"}));
    EXPECT_FALSE(sensors::contains("GPU Core", {"memory", "hot spot"}));
    EXPECT_FALSE(sensors::contains("anything", {}));
}

}  // namespace
