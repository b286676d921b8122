// quolm-tool timeline: what the timeline step does at a series of global times.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "ToolCommand.h"
#include "document/ProductionSource.h"
#include "document/Project.h"
#include "document/ProjectFile.h"
#include "document/Timeline.h"
#include "graph/RenderContext.h"

namespace {

const char* kUsage = "FILE.opr_b --time T [T ...]";

int TimelineSteps(const std::vector<std::string>& args) {
    std::string file;
    std::vector<float> times;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--time") {
            while (i + 1 < args.size()) {
                char* end = nullptr;
                const float t = std::strtof(args[i + 1].c_str(), &end);
                // The end pointer rejects trailing junk, so "1.5s" stops the list. The empty check
                // is needed because strtof on "" yields 0 with end already at the terminator,
                // which would otherwise pass.
                if (args[i + 1].empty() || *end != '\0') break;
                times.push_back(t);
                ++i;
            }
        } else if (file.empty() && args[i].rfind("--", 0) != 0) {
            file = args[i];
        } else {
            std::fprintf(stderr, "timeline: unexpected argument '%s'\nusage: quolm-tool timeline %s\n", args[i].c_str(), kUsage);
            return 2;
        }
    }
    if (file.empty() || times.empty()) {
        std::fprintf(stderr, "usage: quolm-tool timeline %s\n", kUsage);
        return 2;
    }
    Project project;
    std::string error;
    // A load error is reported but not fatal; stepping goes on with whatever part of the project
    // was read.
    if (!LoadProjectFile(file, project, error)) std::fprintf(stderr, "timeline: %s (stepping what was read)\n", error.c_str());
    // One context and one report serve every call to Step, in the order the times were given.
    RenderContext ctx;
    TimelineReport report;
    for (float t : times) {
        // Step gets its own variable, so the printed "time" is always the requested t.
        float time = t;
        FinalOutput* frame = Step(project, time, ctx, &report);
        nlohmann::ordered_json line = nlohmann::ordered_json::object();
        line["time"] = FloatToJson(t);
        line["active"] = nlohmann::ordered_json::array();
        for (const ActiveGraph& a : report.active)
            line["active"].push_back({{"graph", a.graph->id}, {"local", FloatToJson(a.localTime)}});
        line["evaluated"] = nlohmann::ordered_json::array();
        for (const Graph* g : report.evaluated) line["evaluated"].push_back(g->id);
        // With a frame, "frame" is the id of the last evaluated graph; without one it is JSON
        // null.
        line["frame"] = frame ? nlohmann::ordered_json(report.evaluated.back()->id) : nlohmann::ordered_json();
        std::cout << line.dump() << "\n";
    }
    return 0;
}

const ToolCommandRegistrar kTimeline({"timeline", kUsage, "print what the timeline step does at given global times",
                                      "  --time T...     one or more global times in seconds\n", &TimelineSteps});

}  // namespace
