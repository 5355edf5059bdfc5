#pragma once
// Sensor value texts as the hardware monitor writes them ("45,0 °C", "1,234.5 RPM", "-") and
// the small word tests the mapping rules are built from.
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace sensors {

struct parsedValue {
    std::string unit;    // normalised: printable ASCII in upper case, "C" for degrees, at most 7
    bool found = false;  // the text starts with a number
    double value = 0;
};

// Splits a value text into its number and its unit. Decimal commas and thousands separators
// are both understood; a text without a leading number is not found.
parsedValue parseValue(std::string_view text);

// True when the text, in lower case, contains any of the words (given in lower case).
bool contains(std::string_view text, std::span<const std::string_view> words);
bool contains(std::string_view text, std::initializer_list<std::string_view> words);

// ASCII case-insensitive helpers that allocate nothing; sensor names are compared this way.
bool containsFold(std::string_view text, std::string_view lowerWord);
bool endsWithFold(std::string_view text, std::string_view lowerSuffix);
bool equalsFold(std::string_view text, std::string_view lowerWord);

}  // namespace sensors
