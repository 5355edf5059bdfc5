#include "util/json.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "util/format.h"

namespace util {

namespace {

// The length of the well-formed UTF-8 sequence starting at s[i], or 0 when the byte there
// does not start one (a stray continuation byte, an overlong form, a surrogate, a code point
// past U+10FFFF, or a sequence cut short).
size_t utf8Length(std::string_view s, size_t i) {
    auto at = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
    auto cont = [&](size_t k) { return (at(k) & 0xC0) == 0x80; };
    unsigned c = at(0);
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        return at(1) >= lo && at(1) <= hi && cont(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        return at(1) >= lo && at(1) <= hi && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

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
        if (c >= 0x80) {
            // Text from outside (a display's reply, a sensor name) may carry bytes that are
            // not UTF-8; each such byte becomes U+FFFD so the document stays valid JSON.
            size_t n = utf8Length(s, i);
            if (n == 0) {
                out += "\\ufffd";
                continue;
            }
            // Line and paragraph separators break JavaScript string literals.
            if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
                (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
                out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            } else {
                out.append(s.substr(i, n));
            }
            i += n - 1;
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

namespace {

// Builds the document with every member of every object, repeated names included, in the
// order of the text. (The library's own parser keeps one member per name and looks each name
// up among those already read, which takes seconds for a file of 50,000 members.)
class keepEveryMember {
public:
    ojson root;
    std::string error;

    bool null() { return place(nullptr); }
    bool boolean(bool b) { return place(b); }
    bool number_integer(ojson::number_integer_t n) { return place(n); }
    bool number_unsigned(ojson::number_unsigned_t n) { return place(n); }
    bool number_float(ojson::number_float_t n, const std::string&) { return place(n); }
    bool string(std::string& s) { return place(std::move(s)); }
    bool binary(ojson::binary_t&) { return false; }  // not part of JSON text
    bool start_object(std::size_t) { return open(ojson::object()); }
    bool key(std::string& k) {
        key_ = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(ojson::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) {
        // The parser's own words, without its "[json.exception.parse_error.101] " tag.
        std::string_view msg = e.what();
        if (msg.starts_with("[json.exception.")) {
            auto end = msg.find("] ");
            if (end != std::string_view::npos) msg.remove_prefix(end + 2);
        }
        error = std::string(msg);
        return false;
    }

private:
    std::vector<ojson*> open_;  // the objects and lists not yet closed, innermost last
    std::string key_;

    // Adds a value to the innermost open object or list (or makes it the document) and
    // returns where it now lives. Only the innermost container grows, so the pointers to the
    // open ones stay valid.
    ojson* add(ojson&& v) {
        if (open_.empty()) {
            root = std::move(v);
            return &root;
        }
        ojson& top = *open_.back();
        if (top.is_array()) {
            auto& list = top.get_ref<ojson::array_t&>();
            list.push_back(std::move(v));
            return &list.back();
        }
        auto& members = top.get_ref<ojson::object_t&>();
        members.emplace_back(std::move(key_), std::move(v));  // a repeated name is kept too
        return &members.back().second;
    }
    bool place(ojson&& v) {
        add(std::move(v));
        return true;
    }
    bool open(ojson&& v) {
        open_.push_back(add(std::move(v)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }
};

Result<ojson> parse(std::string_view text, bool strict) {
    keepEveryMember doc;
    if (!ojson::sax_parse(text.begin(), text.end(), &doc, ojson::input_format_t::json, strict))
        return fail(doc.error.empty() ? std::string("syntax error") : doc.error);
    return std::move(doc.root);
}

}  // namespace

Result<ojson> parseJSON(std::string_view text) { return parse(text, true); }

Result<ojson> parseFirstJSON(std::string_view text) { return parse(text, false); }

}  // namespace util
