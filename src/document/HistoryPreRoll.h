#pragma once
#include <string>

class Project;

// Operators with history (simulations, feedback) show at time t what evaluating every frame from
// their clip's start shows. A seek replays those frames without showing them; this says from
// where.
struct PreRollPlan {
    // Global time of the first frame to replay; the target itself when nothing needs replaying.
    double start = 0.0;
    // The replay would have begun earlier than the cap allows; it begins at target - cap instead.
    bool capped = false;
    // The clip whose start the replay begins at (the earliest), for messages.
    std::string clipName;
    double clipStart = 0.0;
};

// The earliest start of the clips active at `target` whose graphs hold an operator with history,
// at most capSeconds before the target.
PreRollPlan PlanPreRoll(const Project& project, double target, double capSeconds);

// Rewinds every operator with history in the project; returns how many.
int RewindHistory(Project& project);
