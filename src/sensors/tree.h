#pragma once
// The hardware monitor's sensor tree, flattened into readings: one per sensor with a numeric
// value, in tree order (depth first, children in document order). Callers that take the
// first matching reading rely on that order.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace sensors {

// One node of the tree as decoded. The texts view storage kept by whoever decoded the tree.
struct node {
    std::string_view Text;      // caption: computer, hardware, group or sensor name
    std::string_view Value;     // the sensor's value with its unit
    std::string_view ImageURL;  // icon path
    std::string_view SensorId;  // identifier path, e.g. "/lpc/nct6687d/0/control/0"
    std::string_view Type;      // sensor kind ("Temperature", "Control", ...)
    std::span<const node* const> Children;  // null entries are nullptr
};

// One sensor with a numeric value.
struct reading {
    std::string hw;     // "cpu", "gpu", "board", "ram", "disk" or empty
    std::string group;  // "temperature" (unit C), "power" (unit W), else the unit in lower case
    std::string name;   // the sensor's caption
    std::string unit;   // normalised unit, at most 7 characters
    double value = 0;
    std::string path;  // every caption from the root down to the sensor, joined with "/"
    std::string id;    // the captions from the hardware item on: the key tile layouts store
    std::string hwp;   // the hardware item and its sub-items
    std::string grp;   // the sensor's group caption ("Temperatures")
    std::string sid;   // the sensor's SensorId
    std::string typ;   // the sensor kind, possibly inferred from its group
};

// The hardware class of a node from its icon, caption and sensor id; empty when unknown.
std::string_view hwClass(const node& n);
// The class a sensor id alone tells ("/amdcpu/0/..." is "cpu").
std::string_view hwClassOfSensorId(std::string_view sensorId);

// Appends the readings of `n` and its subtree. `path` holds the captions of its ancestors,
// `inherited` the class handed down from the nearest classified hardware node.
void walk(const node& n, std::span<const std::string_view> path, std::string_view inherited,
          std::vector<reading>& out);

// Decodes a sensor document and flattens it. A document that is not valid JSON, or whose
// known members have the wrong type, gives the decoder's message.
util::Result<std::vector<reading>> readTree(std::string_view bytes);
// Reads document after document into the same list, reusing its elements: when the tree is
// the one of the last read (as it is tick after tick) their texts keep their storage and nothing
// new is allocated. One thread at a time reads with a reader; whoever asks the monitor again and
// again keeps one for as long as it does.
class treeReader {
public:
    treeReader();
    ~treeReader();
    treeReader(const treeReader&) = delete;
    treeReader& operator=(const treeReader&) = delete;

    // On an error `out` is left as it was.
    // `shape`, when given, tells the list's shape: two lists with the same shape hold the same
    // readings with the same texts in the same order, only their values may differ, so whatever
    // was worked out from the texts of one serves the other. On entry it is the shape a read
    // gave `out` when it last filled it, for a list nobody changed since (0 otherwise): a list
    // that holds the texts of the document's shape already only takes the new values.
    // On return it is the shape `out` holds now: a new walk of the tree always gives a new one,
    // an error gives 0, which no list has.
    util::Status read(std::string_view bytes, std::vector<reading>& out, uint64_t* shape = nullptr);

private:
    struct kept;
    std::unique_ptr<kept> kept_;
};

}  // namespace sensors
