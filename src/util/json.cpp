#include "util/json.h"

#include <charconv>
#include <cmath>

#include "util/format.h"

namespace util {

namespace {

void writeString(std::string& out, std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\b': out += "\\b"; continue;
            case '\f': out += "\\f"; continue;
            default: break;
        }
        if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
            continue;
        }
        // Line and paragraph separators break JavaScript string literals.
        if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
            out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
            continue;
        }
        out += static_cast<char>(c);
    }
    out += '"';
}

// Floats are written in the shortest form that reads back exactly; the exponent form is kept
// for very small and very large magnitudes only.
void writeFloat(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    double a = std::fabs(v);
    char buf[400];
    if (a != 0 && (a < 1e-6 || a >= 1e21)) {
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
        std::string s(buf, r.ptr);
        // "1e-07" -> "1e-7", as other JSON writers of this data do.
        auto e = s.find('e');
        if (e != std::string::npos && e + 2 < s.size() && s[e + 2] == '0' && s.size() - e == 4)
            s.erase(e + 2, 1);
        out += s;
        return;
    }
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    out.append(buf, r.ptr);
}

void newline(std::string& out, int indent, int level) {
    if (indent < 0) return;
    out += '\n';
    out.append(static_cast<size_t>(indent * level), ' ');
}

template <class J>
void write(std::string& out, const J& v, int indent, int level) {
    using T = nlohmann::json::value_t;
    switch (v.type()) {
        case T::null:
        case T::discarded: out += "null"; return;
        case T::boolean: out += v.template get<bool>() ? "true" : "false"; return;
        case T::number_integer: out += std::to_string(v.template get<int64_t>()); return;
        case T::number_unsigned: out += std::to_string(v.template get<uint64_t>()); return;
        case T::number_float: writeFloat(out, v.template get<double>()); return;
        case T::string: writeString(out, v.template get_ref<const std::string&>()); return;
        case T::binary: out += "null"; return;
        case T::array: {
            if (v.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const auto& item : v) {
                if (!first) out += ',';
                first = false;
                newline(out, indent, level + 1);
                write(out, item, indent, level + 1);
            }
            newline(out, indent, level);
            out += ']';
            return;
        }
        case T::object: {
            if (v.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out += ',';
                first = false;
                newline(out, indent, level + 1);
                writeString(out, it.key());
                out += indent < 0 ? ":" : ": ";
                write(out, it.value(), indent, level + 1);
            }
            newline(out, indent, level);
            out += '}';
            return;
        }
    }
}

}  // namespace

ojson tableJSON(const table& t) {
    ojson o = ojson::object();
    for (const auto& [k, v] : t) o[k] = v;
    return o;
}

std::string toJSON(const ojson& v, int indent) {
    std::string out;
    write(out, v, indent, 0);
    return out;
}

std::string toJSON(const nlohmann::json& v, int indent) {
    std::string out;
    write(out, v, indent, 0);
    return out;
}

std::string tableText(const std::map<std::string, std::string>& values) {
    std::string out = "{";
    for (const auto& [k, v] : values) {
        if (out.size() > 1) out += ',';
        writeString(out, k);
        out += ':';
        out += v;
    }
    out += '}';
    return out;
}

Result<ojson> parseJSON(std::string_view text) {
    try {
        return ojson::parse(text);
    } catch (const nlohmann::json::exception& e) {
        // The parser's own words, without its "[json.exception.parse_error.101] " tag.
        std::string_view msg = e.what();
        if (msg.starts_with("[json.exception.")) {
            auto end = msg.find("] ");
            if (end != std::string_view::npos) msg.remove_prefix(end + 2);
        }
        return fail(std::string(msg));
    }
}

}  // namespace util
