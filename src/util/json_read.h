#pragma once
// The one reader of JSON records: every settings file, every state file another process
// wrote and every JSON body the control panel takes is read by these rules, which are the
// rules those files were always read by.
//
// - Member names match without regard to ASCII letter case: "ON" and "On" both fill "on".
//   Letters outside ASCII match only as written. The names of table entries (display ids,
//   header ids, controller names) are data and keep their exact spelling.
// - Every member whose name matches is read into the same field, in the order of the text,
//   so of two members for one field the later wins: {"on":true,"ON":false} is off. A record
//   or table met twice gathers the members of both; a list met twice is the later list.
// - null leaves a field as it was, that is at its default. Only a field that may be absent
//   (std::optional) is emptied by null. A null list element or table value is that element's
//   zero value; a null element of a fixed-length list leaves that element as it was.
// - A value of another kind than its field's makes the whole document invalid. The first one
//   the record reads is reported, as in "json: cannot unmarshal string into layout field
//   slots.dec of type int". Reading goes on past it, so a caller that tolerates damage keeps
//   what did read.
// - An integer field takes a whole number written without fraction or exponent ("45", not
//   "45.0") that fits in 64 bits; a narrower field keeps the nearest value it can hold.
// - A fixed-length list (std::array) reads its elements on top of the ones it holds; the
//   elements the text leaves out become zero and the text's extra elements are passed over.
// - Members the record does not read are passed over. The document null is a record with
//   every field at its default; a document of another kind than the record's is invalid.
// - A file larger than 1 MiB counts as damaged: the folder is writable by every user.
//
// A record is read by a function of the caller, void(util::jsonFields&, Record&), that names
// its fields; tables, lists and optional fields of such records take the same function. With
// such a function, every value that is not a list, table or optional is a record, so a record
// held in a lone bool ({"on": bool}) reads too.
#include <array>
#include <concepts>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace util {

// Settings and state files larger than this count as damaged.
inline constexpr size_t jsonFileLimit = size_t(1) << 20;

namespace jsonKinds {
struct noRecord {};
template <class T> struct optional : std::false_type {};
template <class T> struct optional<std::optional<T>> : std::true_type {};
template <class T> struct list : std::false_type {};
template <class T> struct list<std::vector<T>> : std::true_type {};
template <class T> struct fixedList : std::false_type {};
template <class T, size_t N> struct fixedList<std::array<T, N>> : std::true_type {};
template <class T> struct table : std::false_type {};
template <class T> struct table<std::map<std::string, T>> : std::true_type {};
template <class T>
concept integer = std::signed_integral<T> && !std::same_as<T, bool>;
template <class T>
concept leaf = std::same_as<T, std::string> || std::same_as<T, bool> || std::same_as<T, double> || integer<T>;
}  // namespace jsonKinds

// Reads a whole document into `out` (a record read by `record`, or a table or list); `what`
// names it in messages. The error is the first value of the wrong kind.
template <class T, class F = jsonKinds::noRecord>
Status decodeJSON(const ojson& doc, T& out, std::string_view what, const F& record = {});

// The fields of one JSON object, read into a record. See the rules above.
class jsonFields {
public:
    // Reads every member called `name` (in any letter case) into `out`: text, bool, a signed
    // integer, double, or an optional, list, fixed-length list or table of those.
    template <class T>
    jsonFields& get(std::string_view name, T& out) {
        return get(name, out, jsonKinds::noRecord{});
    }
    // The same where `out` is a record, or an optional, list or table of records, each read
    // by `record` (a void(jsonFields&, Record&) function).
    template <class T, class F>
    jsonFields& get(std::string_view name, T& out, const F& record) {
        if (!obj_.is_object()) return *this;
        const std::string path = path_.empty() ? std::string(name) : path_ + "." + std::string(name);
        for (auto it = obj_.begin(); it != obj_.end(); ++it)
            if (sameName(it.key(), name)) value(it.value(), out, record, path);
        return *this;
    }

private:
    template <class T, class F>
    friend Status decodeJSON(const ojson& doc, T& out, std::string_view what, const F& record);

    struct outcome {
        std::string what;   // the record's name in messages ("layout")
        std::string error;  // the first value of the wrong kind
    };

    jsonFields(const ojson& obj, outcome& result, std::string path)
        : obj_(obj), result_(result), path_(std::move(path)) {}

    static bool sameName(std::string_view member, std::string_view name);
    static bool take(const ojson& v, std::string& out);
    static bool take(const ojson& v, bool& out);
    static bool take(const ojson& v, double& out);
    static bool takeInteger(const ojson& v, long long& out);
    void wrong(const ojson& v, const std::string& path, const char* type);

    template <class T, class F>
    void value(const ojson& v, T& out, const F& record, const std::string& path) {
        if constexpr (jsonKinds::optional<T>::value) {
            if (v.is_null()) {
                out.reset();
                return;
            }
            if (!out) out.emplace();
            value(v, *out, record, path);
        } else if (v.is_null()) {
            return;
        } else if constexpr (jsonKinds::list<T>::value) {
            if (!v.is_array()) return wrong(v, path, "list");
            T items;
            items.reserve(v.size());
            for (const auto& e : v) value(e, items.emplace_back(), record, path);
            out = std::move(items);
        } else if constexpr (jsonKinds::fixedList<T>::value) {
            if (!v.is_array()) return wrong(v, path, "list");
            size_t i = 0;
            for (; i < v.size() && i < out.size(); ++i) value(v[i], out[i], record, path);
            for (; i < out.size(); ++i) out[i] = {};
        } else if constexpr (jsonKinds::table<T>::value) {
            if (!v.is_object()) return wrong(v, path, "object");
            for (auto it = v.begin(); it != v.end(); ++it) {
                typename T::mapped_type item{};
                value(it.value(), item, record, path);
                out[it.key()] = std::move(item);
            }
        } else if constexpr (!std::is_same_v<F, jsonKinds::noRecord>) {
            // With a reading function, what is not a container is a record, even a lone bool.
            if (!v.is_object()) return wrong(v, path, "object");
            jsonFields fields(v, result_, path);
            record(fields, out);
        } else if constexpr (jsonKinds::integer<T>) {
            long long n = 0;
            if (!takeInteger(v, n)) return wrong(v, path, "int");
            if constexpr (sizeof(T) < sizeof(long long)) {
                if (n > std::numeric_limits<T>::max()) n = std::numeric_limits<T>::max();
                if (n < std::numeric_limits<T>::min()) n = std::numeric_limits<T>::min();
            }
            out = static_cast<T>(n);
        } else {
            static_assert(jsonKinds::leaf<T>, "a record is read by its own function");
            if (!take(v, out)) {
                wrong(v, path, std::is_same_v<T, std::string> ? "string"
                               : std::is_same_v<T, bool>      ? "bool"
                                                              : "float64");
            }
        }
    }

    const ojson& obj_;
    outcome& result_;
    std::string path_;
};

template <class T, class F>
Status decodeJSON(const ojson& doc, T& out, std::string_view what, const F& record) {
    jsonFields::outcome result{std::string(what), {}};
    jsonFields root(doc, result, "");
    root.value(doc, out, record, "");
    if (!result.error.empty()) return fail(result.error);
    return {};
}

// The same from JSON text; a syntax error is the parser's message.
template <class T, class F = jsonKinds::noRecord>
Status decodeJSONText(std::string_view text, T& out, std::string_view what, const F& record = {}) {
    auto doc = parseJSON(text);
    if (!doc) return fail(doc.error());
    return decodeJSON(*doc, out, what, record);
}

// Reads a settings or state file of at most jsonFileLimit bytes.
Result<ojson> readJSONFile(const std::string& path);

// The same from a file: its read error, the parser's message or the first wrong value.
template <class T, class F = jsonKinds::noRecord>
Status decodeJSONFile(const std::string& path, T& out, std::string_view what, const F& record = {}) {
    auto doc = readJSONFile(path);
    if (!doc) return fail(doc.error());
    return decodeJSON(*doc, out, what, record);
}

}  // namespace util
