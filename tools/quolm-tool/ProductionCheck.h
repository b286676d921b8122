#pragma once
// The pre-flight check of a production folder: reads it as the player would (project file,
// shaders, textures, meshes, LightWave objects, depth recordings, music) and lists every problem
// it finds without playing.
#include <string>
#include <vector>

struct CheckReport {
    // One line each: "graph NAME / operator ID TYPE: what", or a file or the timeline in place of
    // the operator for problems not tied to one.
    std::vector<std::string> problems;
    int graphs = 0;
    int operators = 0;
    int files = 0;  // distinct files read

    // "check: 3 problems in 12 graphs, 240 operators, 31 files"
    std::string Summary() const;
};

struct CheckOptions {
    std::string projectFile = "demo.opr_b";
    // The production source the project file is built from, when the folder keeps it.
    std::string sourceFile = "demo.json";
};

// Checks the production in the current working directory, whose relative paths the player resolves
// the same way.
CheckReport CheckProduction(const CheckOptions& options = {});
