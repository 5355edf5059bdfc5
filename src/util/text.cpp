/*
 * Implements plain text helpers that work byte by byte, without the C locale, and return new
 * strings rather than views into their input. Number parsing rests on std::from_chars and accepts
 * a text only when it is consumed to its end. The UTF-16 conversion walks the input with decodeAt,
 * which reports how far to move on, and emits units through putUnit.
 */
#include "util/text.h"

#include <charconv>
#include <utility>

namespace util {

namespace {
// Spelled out because std::isspace depends on the locale and is undefined for negative char
// values, which UTF-8 bytes can be.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
}  // namespace

std::string toLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string toUpper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool equalFold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Folds one pair of bytes at a time, so no lowered copies are made; bytes outside A-Z must
    // match exactly.
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

// Without a line break find gives npos and substr keeps the whole text; trim also drops the CR of
// a CRLF ending.
std::string firstLine(std::string_view s) { return trim(s.substr(0, s.find('\n'))); }

bool startsWith(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool endsWith(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }
bool containsText(std::string_view s, std::string_view part) {
    return s.find(part) != std::string_view::npos;
}

// N separators give N+1 parts, empty ones included: "a,,b" gives "a", "", "b", and an empty text
// gives one empty part.
std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        if (at == std::string_view::npos) {
            parts.emplace_back(s.substr(start));
            return parts;
        }
        parts.emplace_back(s.substr(start, at - start));
        start = at + 1;
    }
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

size_t runeCount(std::string_view s) {
    size_t n = 0;
    // Continuation bytes have the form 10xxxxxx and are skipped, so "é" (C3 A9) counts once.
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::optional<long long> parseInt(std::string_view s) {
    // A sign is taken once: "+5" and "-5", never "+-5".
    if (s.starts_with('+')) {
        // from_chars takes a minus but no plus, so the plus is removed here.
        s.remove_prefix(1);
        if (s.starts_with('-')) return std::nullopt;
    }
    long long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The end check refuses trailing text such as "12x"; an empty text already fails in
    // from_chars.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<double> parseFloat(std::string_view s) {
    if (s.starts_with('+')) {
        s.remove_prefix(1);
        if (s.starts_with('-')) return std::nullopt;
    }
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

namespace {

// The code point of the UTF-8 sequence at `i` and its length; U+FFFD and 1 when it is none.
std::pair<char32_t, size_t> decodeAt(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return {c, 1};
    size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (len == 0 || i + len > s.size()) return {0xFFFD, 1};
    // Keeps the payload bits of the lead byte. E2 82 AC: E2 & 0x0F is 2, then 0x82, then 0x20AC.
    char32_t cp = c & (0xFF >> (len + 1));
    for (size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return {0xFFFD, 1};
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // The smallest code point that needs each length, indexed by it; E0 80 AF decodes to 0x2F,
    // below 0x800, and is refused as overlong.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0xFFFD, 1};
    return {cp, len};
}

void putUnit(std::string& out, char16_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
}

}  // namespace

std::string utf16le(std::string_view utf8) {
    std::string out;
    // Enough for any input: one to three bytes become one unit, four bytes become two.
    out.reserve(utf8.size() * 2);
    for (size_t i = 0; i < utf8.size();) {
        auto [cp, len] = decodeAt(utf8, i);
        i += len;
        if (cp < 0x10000) {
            putUnit(out, static_cast<char16_t>(cp));
        } else {
            // Above U+FFFF a surrogate pair is needed. U+1F600 leaves 0xF600, whose upper bits
            // 0x3D give D83D and lower bits 0x200 give DE00.
            cp -= 0x10000;
            putUnit(out, static_cast<char16_t>(0xD800 + (cp >> 10)));
            putUnit(out, static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        }
    }
    return out;
}

}  // namespace util
