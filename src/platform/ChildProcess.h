#pragma once
// Work that a library may crash, hang or exhaust memory on, run in a forked child: the child hands
// its answer back through a pipe, and whatever happens to it becomes a one-line reason here.
#include <cstdint>
#include <functional>
#include <string>

struct ChildLimits {
    unsigned seconds = 30;     // wall-clock time the child may take
    uint64_t memoryBytes = 0;  // address space the child may add to what it inherits; 0 = no limit
};

struct ChildOutcome {
    bool completed = false;  // the child ran work to the end and its whole answer arrived
    std::string answer;      // what work returned
    std::string failure;     // otherwise why not, e.g. "crashed (signal 11)", "gave up after 30 seconds"
};

// Runs work in a child process with the limits and returns its answer. A std::bad_alloc escaping
// work is reported as running out of memory. Without fork (or a pipe) work runs in this process.
ChildOutcome RunInChildProcess(const std::function<std::string()>& work, const ChildLimits& limits);
