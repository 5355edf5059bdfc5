#include "sensors/value.h"

#include <charconv>
#include <string>

namespace sensors {
namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Length of the white-space character at the start of `s` (the ASCII blanks and the Unicode
// spaces a value text may carry, such as the no-break space), or 0.
size_t spaceAt(std::string_view s) {
    if (s.empty()) return 0;
    unsigned char c = s[0];
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    auto is = [&](std::string_view seq) { return s.substr(0, seq.size()) == seq; };
    if (c == 0xC2 && s.size() >= 2 && (s[1] == '\x85' || s[1] == '\xA0')) return 2;
    if (is("\xE1\x9A\x80") || is("\xE2\x80\xA8") || is("\xE2\x80\xA9") || is("\xE2\x80\xAF") ||
        is("\xE2\x81\x9F") || is("\xE3\x80\x80"))
        return 3;
    if (c == 0xE2 && s.size() >= 3 && s[1] == '\x80' && (unsigned char)s[2] >= 0x80 &&
        (unsigned char)s[2] <= 0x8A)
        return 3;  // U+2000 to U+200A
    return 0;
}

// Length of the white-space character that ends `s`, or 0.
size_t spaceBefore(std::string_view s) {
    for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
        std::string_view tail = s.substr(s.size() - n);
        if (spaceAt(tail) == n) return n;
    }
    return 0;
}

std::string_view trimSpace(std::string_view s) {
    while (size_t n = spaceAt(s)) s.remove_prefix(n);
    while (size_t n = spaceBefore(s)) s.remove_suffix(n);
    return s;
}

bool isNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == ',' || c == '-' || c == '.';
}

// Reads a plain decimal number: an optional sign, digits with at most one decimal point and
// at least one digit. The whole text must be the number.
bool parseDecimal(std::string_view s, double& out) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    size_t digits = 0, points = 0;
    bool nonZeroInt = false;
    for (char c : s) {
        if (c == '.') {
            if (++points > 1) return false;
        } else if (c >= '0' && c <= '9') {
            ++digits;
            if (points == 0 && c != '0') nonZeroInt = true;
        } else {
            return false;
        }
    }
    if (digits == 0) return false;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range) {
        // Too large for a double is no number; too small is zero.
        if (nonZeroInt) return false;
        v = 0;
    } else if (ec != std::errc() || end != s.data() + s.size()) {
        return false;
    }
    out = negative ? -v : v;
    return true;
}

}  // namespace

parsedValue parseValue(std::string_view text) {
    parsedValue r;
    text = trimSpace(text);
    size_t n = 0;
    while (n < text.size() && isNumberChar(text[n])) ++n;
    if (n == 0) return r;

    // A comma is the decimal sign only when no point is there; otherwise commas separate
    // thousands.
    char buf[64];
    std::string big;
    std::string_view numPart = text.substr(0, n);
    char* num = buf;
    if (n >= sizeof buf) {
        big.resize(n);
        num = big.data();
    }
    size_t len = 0;
    bool hasPoint = numPart.find('.') != std::string_view::npos;
    bool commaDone = false;
    for (char c : numPart) {
        if (c == ',') {
            if (hasPoint) continue;  // thousands separator
            // Only the first comma is the decimal sign; a second one spoils the number.
            num[len++] = commaDone ? ',' : '.';
            commaDone = true;
            continue;
        }
        num[len++] = c;
    }
    double v = 0;
    if (!parseDecimal(std::string_view(num, len), v)) return r;

    std::string_view rest = trimSpace(text.substr(n));
    for (char c : rest) {
        // Eight characters are enough to tell a lone "C" and to cut to seven.
        if (r.unit.size() == 8) break;
        if (c >= 33 && c <= 126) r.unit += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    // The degree sign may arrive garbled as "â°"; its last two bytes are the sign itself.
    // Celsius is settled first and Fahrenheit after it, so a text naming both ends in F.
    bool degree = rest.find("\xC2\xB0") != std::string_view::npos;
    if ((degree && rest.find('C') != std::string_view::npos) || r.unit == "C") r.unit.assign(1, 'C');
    if (degree && rest.find('F') != std::string_view::npos) r.unit.assign(1, 'F');
    if (r.unit.size() > 7) r.unit.resize(7);
    r.found = true;
    r.value = v;
    return r;
}

bool containsFold(std::string_view text, std::string_view word) {
    if (word.empty()) return true;
    if (word.size() > text.size()) return false;
    for (size_t i = 0; i + word.size() <= text.size(); ++i) {
        size_t j = 0;
        while (j < word.size() && lowerAscii(text[i + j]) == word[j]) ++j;
        if (j == word.size()) return true;
    }
    return false;
}

bool equalsFold(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (lowerAscii(text[i]) != word[i]) return false;
    return true;
}

bool endsWithFold(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && equalsFold(text.substr(text.size() - suffix.size()), suffix);
}

bool contains(std::string_view text, std::span<const std::string_view> words) {
    for (std::string_view w : words)
        if (containsFold(text, w)) return true;
    return false;
}

bool contains(std::string_view text, std::initializer_list<std::string_view> words) {
    return contains(text, std::span<const std::string_view>(words.begin(), words.size()));
}

}  // namespace sensors
