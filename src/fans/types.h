#pragma once
// The records of fan control: a header's setting and curve, the settings document, a header as
// the hardware monitor reports it, what the control loop last did for a header, and a
// temperature sensor a curve can follow.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fans {

// One curve point: temperature in degrees Celsius ("t") and duty in percent ("pct").
struct fanPoint {
    double T = 0;
    double Pct = 0;
};

// One header's setting.
struct fanSetting {
    std::string Mode;             // "mode": "bios", "fixed" or "curve"
    double Pct = 0;               // "pct": duty held in "fixed" mode
    std::string Sensor;           // "sensor", left out when empty: key of the curve's temperature
    std::vector<fanPoint> Points; // "points", left out when empty: the curve, by temperature
    double Min = 0;               // "min": lowest duty ever set
    std::string Name;             // "name", left out when empty: the user's label
    bool Linear = false;          // "linear", left out when false: inner points on a straight line
};

// The content of "fans.json": header id to its setting.
struct fanConfig {
    std::map<std::string, fanSetting> Headers;  // "headers"
};

// One controllable header as the hardware monitor reports it; never stored.
struct fanHeader {
    std::string ID;           // "id": sensor id of the header's control
    std::string Name;         // "name"
    std::string Chip;         // "chip": hardware path of the control
    double Pct = 0;           // "pct": current duty, -1 when the control shows no number
    std::optional<double> RPM;  // "rpm": speed of the paired fan reading, null without one
    bool Pump = false;        // "pump"
    std::string FanID;        // "fanId": sensor id of the paired fan reading
    std::string FanLabel;     // "fanLabel": its name
};

// What the control loop last did for one configured header ("fanstatus.json").
struct fanStatus {
    std::string Mode;           // "mode": after validation
    double Target = 0;          // "target": duty wanted this pass, 0 when none was computed
    double Applied = 0;         // "applied": duty accepted and in force, -1 when none
    std::optional<double> Temp; // "temp", left out when absent: the curve sensor's temperature
    std::string Reason;         // "reason", left out when empty
    std::string Err;            // "err", left out when empty
    long long Time = 0;         // "time": Unix seconds of the pass
};

// One temperature sensor offered as a curve source.
struct fanSensorOpt {
    std::string Key;   // "key": from readingKey
    std::string Name;  // "name"
    std::string Hw;    // "hw": hardware path
    double Value = 0;  // "value": degrees Celsius
};

}  // namespace fans
