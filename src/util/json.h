#pragma once
// The one JSON writer. Objects keep the order they are built in: records are built in their
// declared field order (ordered_json), tables from sorted maps (`nlohmann::json`, whose keys
// are in ascending byte order). Strings escape "<", ">" and "&" as \u003c, \u003e, \u0026;
// whole numbers are written without a fraction.
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "util/result.h"

namespace util {

using ojson = nlohmann::ordered_json;

// A table: keys in ascending byte order, values (records) keeping their own field order.
using table = std::map<std::string, ojson>;
ojson tableJSON(const table& t);

// `indent` < 0 writes one line; otherwise that many blanks per level.
std::string toJSON(const ojson& v, int indent = -1);
std::string toJSON(const nlohmann::json& v, int indent = -1);

// A table whose values are JSON texts this writer made earlier (one line each), for replies
// put together from parts made at different times.
std::string tableText(const std::map<std::string, std::string>& values);

// A reply body: the value on one line followed by one line feed.
inline std::string jsonLine(const ojson& v) { return toJSON(v) + "\n"; }
inline std::string jsonLine(const nlohmann::json& v) { return toJSON(v) + "\n"; }

// Decodes JSON text; the error is the parser's message. Every member of every object is kept,
// a repeated name too, in the order of the text: read records through util/json_read.h, which
// knows which of them counts.
Result<ojson> parseJSON(std::string_view text);
// The same for the first JSON value of the text; what follows it is not looked at.
Result<ojson> parseFirstJSON(std::string_view text);

}  // namespace util
