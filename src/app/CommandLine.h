#pragma once
#include <string>

// Options beyond the plain player; with none given the player behaves exactly as without them.
struct CommandLine {
    bool headless = false;
    bool printSettings = false;
    long long frameLimit = -1;  // end after this many frames; -1 = no limit
    bool valid = true;
    std::string error;
};

CommandLine ParseCommandLine(int argc, char** argv);
