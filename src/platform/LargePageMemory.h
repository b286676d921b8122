#pragma once
#include <memory_resource>

// Upstream for arenas that grow to many megabytes: chunks of 2 MiB and more are mapped with a
// transparent-huge-page hint, so filling them costs a few hundred page faults instead of tens of
// thousands. Smaller chunks come from the default resource.
std::pmr::memory_resource* LargePageMemoryResource();
