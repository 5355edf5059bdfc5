#pragma once
// The fan records as JSON, both ways. Encoding keeps each record's declared field order and
// leaves out the members that are empty by design. Decoding follows the rules of the files'
// first writers: member names match in any letter case, null leaves a field as it is, a member
// of the wrong type makes the whole document unreadable.
#include <map>
#include <string>

#include "fans/types.h"
#include "util/json.h"
#include "util/result.h"

namespace fans {

util::ojson settingJSON(const fanSetting& s);
util::ojson headerJSON(const fanHeader& h);
util::ojson statusJSON(const fanStatus& s);
util::ojson sensorOptJSON(const fanSensorOpt& o);
// A table of records: keys in ascending byte order.
using util::tableJSON;

// The member of `obj` that decoding picks for `key`: the last one whose name equals it in any
// letter case; null when there is none.
const util::ojson* member(const util::ojson& obj, std::string_view key);

// Fills `s` from the members of a JSON object (null leaves it as it is).
util::Status decodeSetting(const util::ojson& v, fanSetting& s);
// The content of "fans.json".
util::Result<fanConfig> decodeConfig(std::string_view text);
// The content of "fanstatus.json".
util::Result<std::map<std::string, fanStatus>> decodeStatusMap(std::string_view text);

}  // namespace fans
