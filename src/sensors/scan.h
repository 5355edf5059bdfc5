#pragma once
// A JSON reader made for sensor documents: it checks the whole text is valid JSON, keeps the
// members a sensor node has and steps over everything else without building anything. The
// reader loop runs it every second for as long as the PC is on.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sensors/tree.h"
#include "util/result.h"

namespace sensors {

// A decoded sensor tree. The nodes' texts and children point into this object, so it must
// outlive every use of them and is not copied.
struct nodeTree {
    nodeTree() = default;
    nodeTree(const nodeTree&) = delete;
    nodeTree& operator=(const nodeTree&) = delete;

    // The root node; an empty node for the document "null".
    const node& root() const;
    // Nodes without children, to size the reading list.
    size_t leafCount() const { return leaves; }

    // Filled by decodeTree.
    struct span32 {
        uint32_t off = 0, len = 0;
    };
    struct rawNode {
        span32 text, value, image, sensorId, type;
        uint32_t childFirst = 0, childCount = 0;
    };
    std::string arena;
    std::vector<rawNode> raw;
    std::vector<int32_t> childIdx;  // node index, -1 for a null entry
    std::vector<node> nodes;
    std::vector<const node*> childPtr;
    size_t leaves = 0;

    // The decoder's working lists, kept with the tree so that the next document reuses them.
    enum class ctx : uint8_t { node, children, skipObj, skipArr };  // what an open container is
    struct frame {
        ctx k;
        int32_t node;
        uint32_t pendingStart;
    };
    std::vector<frame> open;
    std::vector<int32_t> pending;  // children collected by the open lists, innermost last

    // The last document and where its string values lie. Tick after tick the monitor sends the
    // same document with other values; when a new document differs from the last only inside
    // string values, only those strings are read again.
    struct stringAt {
        uint32_t start = 0, end = 0;  // the opening quote, one past the closing quote
        int32_t node = -1;            // the node whose field the string fills, -1 when none
        uint8_t field = 0;            // which field
    };
    std::string last;
    std::vector<stringAt> strings;
    bool reusable = false;  // `last` was decoded without an error
};

// Decodes `bytes` into `tree`. Syntax errors read like "invalid character 'x' looking for
// beginning of value" or "unexpected end of JSON input"; a known member of the wrong type
// gives "json: cannot unmarshal number into node field Value of type string" (after the whole
// text was found valid). Bytes that are not UTF-8 inside texts become U+FFFD.
util::Status decodeTree(std::string_view bytes, nodeTree& tree);

}  // namespace sensors
