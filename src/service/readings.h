#pragma once
// The readings of the latest tick, shared by the reader loop with the display workers.
#include <memory>
#include <vector>

#include "sensors/mapping.h"
#include "sensors/tree.h"

namespace reader {

using ReadingList = std::shared_ptr<const std::vector<sensors::reading>>;

using MappingPtr = std::shared_ptr<const sensors::mapping>;

struct Published {
    ReadingList list;  // never null; a published list is never changed afterwards
    bool ok = false;   // the sensor document was read and understood
    MappingPtr mapped;  // the list's automatic mapping, made once for every display; may be null
};

void setReadings(std::vector<sensors::reading> list, bool ok);
// Publishes a list that the caller keeps using for the rest of the tick, without a copy, with
// its automatic mapping when the caller made it.
void setReadings(ReadingList list, bool ok, MappingPtr mapped = nullptr);
Published getReadings();

// An empty or used list for the reader's next tick to fill, with the shape it holds
// (`sensors::treeReader`; 0 for a new list): `shape` lives as long as `list`. Lists come back
// here once nothing holds them any more (a worker may keep one through a whole pass), so tick
// after tick the same few lists are filled again: their readings' texts keep their storage,
// and a list that holds the texts of the tick's shape already only takes the new values.
struct RecycledList {
    std::shared_ptr<std::vector<sensors::reading>> list;
    uint64_t* shape;
};
RecycledList recycledList();

}  // namespace reader
