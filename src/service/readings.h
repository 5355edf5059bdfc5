#pragma once
// The readings of the latest tick, shared by the reader loop with the display workers.
#include <memory>
#include <vector>

#include "sensors/tree.h"

namespace reader {

using ReadingList = std::shared_ptr<const std::vector<sensors::reading>>;

struct Published {
    ReadingList list;  // never null; a published list is never changed afterwards
    bool ok = false;   // the sensor document was read and understood
};

void setReadings(std::vector<sensors::reading> list, bool ok);
// Publishes a list that the caller keeps using for the rest of the tick, without a copy.
void setReadings(ReadingList list, bool ok);
Published getReadings();

}  // namespace reader
