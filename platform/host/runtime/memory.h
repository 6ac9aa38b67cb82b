#pragma once

namespace host::testing {
// Makes the next `count` aligned allocations return null, as on an exhausted heap.
void failNextAllocations(int count);
} // namespace host::testing
