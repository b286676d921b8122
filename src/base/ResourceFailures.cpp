/*
 * Keeps the failure tally in one relaxed atomic counter that any thread may bump or read.
 */
#include "base/ResourceFailures.h"

#include <atomic>

namespace {

std::atomic<int> g_failures{0};

}  // namespace

void NoteResourceFailure() { g_failures.fetch_add(1, std::memory_order_relaxed); }

int ResourceFailureCount() { return g_failures.load(std::memory_order_relaxed); }
