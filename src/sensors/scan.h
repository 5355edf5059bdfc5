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
    std::string arena;   // every text but the values
    std::string values;  // the nodes' Value texts, read again for every document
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

    // Tick after tick the monitor sends the same document with other values. The last
    // document is kept without its variables: the nodes' values, every other string member
    // that is not a node's text ("Min", "Max") and every number ("RawValue"). `skeleton`
    // holds the bytes between them, `variables` where each one was cut out. A new document
    // with the same bytes between its variables has the same nodes and texts; only its
    // variables are read.
    struct variable {
        uint32_t skeletonAt = 0;  // where it was cut out of the skeleton
        int32_t node = -1;        // the node whose Value it fills, -1 when none
        bool number = false;      // a number, else a string
    };
    std::string skeleton;
    std::vector<variable> variables;
    bool reusable = false;  // the skeleton is that of a document decoded without an error
    // Changes with every decode that reads the whole document. While it stays the same, the
    // nodes, their order and every text but the values are those of the last decode.
    uint64_t shape = 0;
};

// Decodes `bytes` into `tree`. Syntax errors read like "invalid character 'x' looking for
// beginning of value" or "unexpected end of JSON input"; a known member of the wrong type
// gives "json: cannot unmarshal number into node field Value of type string" (after the whole
// text was found valid). Bytes that are not UTF-8 inside texts become U+FFFD.
util::Status decodeTree(std::string_view bytes, nodeTree& tree);

}  // namespace sensors
