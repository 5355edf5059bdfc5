/*
 * Formats text, numbers and durations, and parses durations back. quote decodes its input as UTF-8
 * one sequence at a time and escapes what does not print. formatDuration and parseDuration both
 * count in whole nanoseconds, and what the first writes the second accepts. Parse errors carry the
 * original input through quote, so odd bytes in it stay readable.
 */
#include "util/format.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "util/text.h"

namespace util {

std::string sprintf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list copy;
    va_copy(copy, ap);
    // The first pass only measures. It uses up its argument list, hence the copy; the second pass
    // reads the original. A formatting error gives a negative count and so empty text.
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, ap);
    va_end(ap);
    return out;
}

namespace {

// Decodes one UTF-8 sequence at s[i]; returns the code point and its length, or -1 and 1 for
// an invalid byte.
std::pair<int32_t, size_t> decodeRune(std::string_view s, size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return {c, 1};
    // The lead byte gives the length. A continuation byte (0x80 to 0xBF) cannot start a sequence
    // and gets 0.
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (len == 0 || c > 0xF4 || i + len > s.size()) return {-1, 1};
    // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three and 0x07 for
    // four.
    int32_t r = c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return {-1, 1};
        r = (r << 6) | (cc & 0x3F);
    }
    // The smallest code point each length may carry, indexed by length. This refuses overlong
    // forms such as C0 80, which would decode to 0; the surrogate range is refused as well.
    static const int32_t minFor[] = {0, 0, 0x80, 0x800, 0x10000};
    if (r < minFor[len] || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return {-1, 1};
    return {r, len};
}

bool printableRune(int32_t r) {
    if (r < 0x20 || r == 0x7F) return false;
    if (r >= 0x80 && r < 0xA0) return false;
    if (r == 0xAD || r == 0x2028 || r == 0x2029 || r == 0xFEFF) return false;
    return true;
}

}  // namespace

std::string quote(std::string_view s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        auto [r, len] = decodeRune(s, i);
        // An invalid byte is escaped alone and len is 1, so decoding starts afresh at the next
        // byte.
        if (r < 0) {
            out += sprintf("\\x%02x", static_cast<unsigned char>(s[i]));
        } else if (r == '"' || r == '\\') {
            out += '\\';
            out += static_cast<char>(r);
        } else if (printableRune(r)) {
            out.append(s.substr(i, len));
        } else {
            switch (r) {
                case '\a': out += "\\a"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\v': out += "\\v"; break;
                default:
                    if (r < 0x80) out += sprintf("\\x%02x", r);
                    else if (r < 0x10000) out += sprintf("\\u%04x", r);
                    else out += sprintf("\\U%08x", r);
            }
        }
        i += len;
    }
    return out + "\"";
}

std::string formatFloat(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    char buf[400];
    // Without a precision, to_chars writes the shortest digits that read back as the same value,
    // here without an exponent: 0.1 gives "0.1" and 80.0 gives "80". Very large and very small
    // values need over 300 characters, hence the buffer size.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, res.ptr);
}

// A positive width puts the blanks after the text, a negative one before it: width 4 turns "ab"
// into "ab  ", -4 into "  ab". Longer text is returned uncut.
std::string pad(std::string_view s, int width) {
    size_t want = static_cast<size_t>(width < 0 ? -width : width);
    size_t have = runeCount(s);
    if (have >= want) return std::string(s);
    std::string fill(want - have, ' ');
    return width < 0 ? fill + std::string(s) : std::string(s) + fill;
}

namespace {

// Writes v / 10^prec with the fraction's trailing zeros (and a bare point) removed.
std::string withFraction(uint64_t v, int prec) {
    uint64_t scale = 1;
    for (int i = 0; i < prec; ++i) scale *= 10;
    uint64_t whole = v / scale, frac = v % scale;
    std::string out = std::to_string(whole);
    if (frac == 0) return out;
    std::string digits = std::to_string(frac);
    // Restores the zeros that to_string drops: 1050 with prec 3 has frac 50, padded to "050" and
    // trimmed to "05", giving "1.05".
    digits.insert(0, static_cast<size_t>(prec) - digits.size(), '0');
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    return out + "." + digits;
}

}  // namespace

std::string formatDuration(std::chrono::nanoseconds d) {
    int64_t n = d.count();
    if (n == 0) return "0s";
    bool neg = n < 0;
    // Negating as unsigned also works for the smallest int64_t, whose positive counterpart does
    // not fit the signed type.
    uint64_t u = neg ? uint64_t(0) - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    std::string out;
    if (u < 1000) {
        out = std::to_string(u) + "ns";
    } else if (u < 1000000) {
        out = withFraction(u, 3) + "\xC2\xB5s";
    } else if (u < 1000000000) {
        out = withFraction(u, 6) + "ms";
    } else {
        uint64_t secsWhole = u / 1000000000;
        // The seconds keep their fraction and the minutes come from whole seconds: 90 s leaves
        // "30s" and one minute, so "1m30s". Once there are hours, zero parts stay, as in "1h0m0s".
        std::string secs = withFraction(u % 60000000000ULL, 9) + "s";
        uint64_t mins = secsWhole / 60;
        if (mins == 0) {
            out = secs;
        } else {
            uint64_t hours = mins / 60;
            mins %= 60;
            out = (hours ? std::to_string(hours) + "h" : "") + std::to_string(mins) + "m" + secs;
        }
    }
    return neg ? "-" + out : out;
}

Result<std::chrono::nanoseconds> parseDuration(std::string_view s) {
    const std::string orig(s);
    auto invalid = [&] { return fail("time: invalid duration " + quote(orig)); };
    bool neg = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    // Zero is the one number accepted without a unit, with or without a sign.
    if (s == "0") return std::chrono::nanoseconds(0);
    if (s.empty()) return invalid();
    long double total = 0;
    // Each round takes one number and its unit and adds them up: "1m30s" gives 60e9 plus 30e9
    // nanoseconds. Units may come in any order and may repeat.
    while (!s.empty()) {
        size_t i = 0;
        bool digits = false;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digits = true;
        if (i < s.size() && s[i] == '.') {
            ++i;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digits = true;
        }
        // A digit on either side of the point is enough, so ".5s" and "1.s" pass while ".s" is
        // refused.
        if (!digits) return invalid();
        long double value = std::strtold(std::string(s.substr(0, i)).c_str(), nullptr);
        s.remove_prefix(i);
        size_t u = 0;
        while (u < s.size() && s[u] != '.' && !(s[u] >= '0' && s[u] <= '9')) ++u;
        if (u == 0) return fail("time: missing unit in duration " + quote(orig));
        std::string_view unit = s.substr(0, u);
        s.remove_prefix(u);
        long double scale;
        if (unit == "ns") scale = 1;
        else if (unit == "us" || unit == "\xC2\xB5s" || unit == "\xCE\xBCs") scale = 1e3;
        else if (unit == "ms") scale = 1e6;
        else if (unit == "s") scale = 1e9;
        else if (unit == "m") scale = 60e9;
        else if (unit == "h") scale = 3600e9;
        else return fail("time: unknown unit " + quote(unit) + " in duration " + quote(orig));
        total += value * scale;
        if (total > 9223372036854775807.0L) return invalid();
    }
    // Rounds to the nearest nanosecond before the sign is applied, so halves move away from zero:
    // "-1.5ns" becomes -2.
    auto ns = static_cast<int64_t>(total + 0.5L);
    return std::chrono::nanoseconds(neg ? -ns : ns);
}

}  // namespace util
