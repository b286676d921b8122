#pragma once
#include <vector>

class FinalOutput;
class Graph;
class Project;
struct Clip;
struct RenderContext;

// A graph shown at the current time and the clip that first activated it.
struct ActiveGraph {
    Graph* graph;
    const Clip* clip;
    float localTime;
};

// What one step did, for inspection tools and tests.
struct TimelineReport {
    // Active graphs in link order.
    std::vector<ActiveGraph> active;
    // Graphs whose output terminal the step evaluated itself, in evaluation order (the frame's
    // graph last).
    std::vector<Graph*> evaluated;
};

// Runs one frame of the timeline at global time t: links the graphs of the active clips (a later
// clip's output feeds the earlier clip's input), evaluates the operators that are always
// evaluated, then the graphs' outputs at their local times. Returns the output terminal of the
// graph that produced the frame, with time replaced by its local time, or null when no clip is
// active (the production has ended).
FinalOutput* Step(Project& project, float& time, RenderContext& ctx, TimelineReport* report = nullptr);
