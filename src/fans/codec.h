#pragma once
// The fan records as JSON, both ways. Encoding keeps each record's declared field order and
// leaves out the members that are empty by design. Decoding follows the rules of the one JSON
// reader (util/json_read.h).
#include <map>
#include <string>

#include "fans/types.h"
#include "util/json.h"
#include "util/json_read.h"
#include "util/result.h"

namespace fans {

util::ojson settingJSON(const fanSetting& s);
util::ojson headerJSON(const fanHeader& h);
util::ojson statusJSON(const fanStatus& s);
util::ojson sensorOptJSON(const fanSensorOpt& o);
// A table of records: keys in ascending byte order.
using util::tableJSON;

// Reads the members of a fan setting (null leaves a field as it is).
void readFanSetting(util::jsonFields& r, fanSetting& s);
// The content of "fans.json".
util::Result<fanConfig> decodeConfig(std::string_view text);
// The content of "fanstatus.json".
util::Result<std::map<std::string, fanStatus>> decodeStatusMap(std::string_view text);

}  // namespace fans
