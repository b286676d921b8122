#pragma once
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

class Operator;
class Project;

// What a reload took over from the playing project and what it must build.
struct ProjectMerge {
    // Operators of the new project made from their records just now: they need a warm-up.
    std::vector<Operator*> built;
    // Playing operators carried over, with their device objects and history.
    int kept = 0;
    // Ids of graphs that are new, renamed, or whose operators were added, removed or rebuilt.
    std::set<int32_t> changedGraphs;
    // The clips differ (times, graphs, offsets, names) or the music does.
    bool timelineChanged = false;
};

// Reloading a project should cost what changed, not what is there. Every operator of `loaded`
// whose stored record is the same (same digest and type) as that of the operator with the same id
// in the graph with the same id of `playing` is replaced by the playing one, unless `rebuild`
// says it must be read again (a file it reads changed). The replaced new operators and the
// playing operators not taken over stay in `playing`, whose timeline links are removed; connections
// of the merged graphs are resolved again, as stored in `loaded`.
ProjectMerge KeepUnchangedOperators(Project& playing, Project& loaded,
                                    const std::function<bool(const Operator&)>& rebuild = {});

// What the operators with history in these graphs read, through their connections (themselves
// included): one of `built`, or anything from beyond their graph (the clip below through the
// graph's input, a "Graph" operator).
struct HistoryReads {
    bool built = false;
    bool otherGraphs = false;
};
HistoryReads WhatHistoryReads(const Project& project, const std::set<int32_t>& graphIds,
                              const std::vector<Operator*>& built);

// The graphs an evaluation of these graphs can reach through "Graph" operators (which choose a
// graph by a value that may change, so any graph counts once one is present), themselves included.
std::set<int32_t> GraphsReachedFrom(const Project& project, const std::set<int32_t>& graphIds);
