/*
 * Holds the non-template half of the record reader: name matching, kind checks for single values
 * and the error text. The header's templates call a take function per value and pass a refusal to
 * wrong(), then read on. A refused value leaves its field untouched.
 */
#include "util/json_read.h"

#include "util/fs.h"
#include "util/text.h"

namespace util {

namespace {

// The kind of a JSON value in the words of the messages.
const char* kindOf(const ojson& v) {
    switch (v.type()) {
        case ojson::value_t::boolean: return "bool";
        case ojson::value_t::number_integer:
        case ojson::value_t::number_unsigned:
        case ojson::value_t::number_float: return "number";
        case ojson::value_t::string: return "string";
        case ojson::value_t::array: return "array";
        case ojson::value_t::object: return "object";
        default: return v.type_name();
    }
}

}  // namespace

bool jsonFields::sameName(std::string_view member, std::string_view name) { return equalFold(member, name); }

bool jsonFields::take(const ojson& v, std::string& out) {
    // Checked first because get() throws on another kind.
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
}

bool jsonFields::take(const ojson& v, bool& out) {
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
}

bool jsonFields::take(const ojson& v, double& out) {
    if (!v.is_number()) return false;
    out = v.get<double>();
    return true;
}

bool jsonFields::takeInteger(const ojson& v, long long& out) {
    // A number with a fraction or an exponent is read as a float by the parser, even "45.0".
    if (v.is_number_unsigned()) {
        const auto n = v.get<unsigned long long>();
        // 9223372036854775808 is refused here; the cast would turn it negative.
        if (n > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return false;
        out = static_cast<long long>(n);
        return true;
    }
    // Also true for unsigned values, so the unsigned branch must come first.
    if (!v.is_number_integer()) return false;
    out = v.get<long long>();
    return true;
}

void jsonFields::wrong(const ojson& v, const std::string& path, const char* type) {
    // Nested records share result_, so the first mismatch in the whole document stays.
    if (!result_.error.empty()) return;
    // An empty path means the document itself: "into layout of type object".
    result_.error = std::string("json: cannot unmarshal ") + kindOf(v) + " into " + result_.what +
                    (path.empty() ? "" : " field " + path) + " of type " + type;
}

Result<ojson> readJSONFile(const std::string& path) {
    auto text = readFile(path, jsonFileLimit);
    if (!text) return fail(text.error());
    // Syntax only; decodeJSON checks kinds afterwards.
    return parseJSON(*text);
}

}  // namespace util
