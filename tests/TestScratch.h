#pragma once
// A temporary folder of this test process alone, removed at exit: test runs from other checkouts
// on the same machine must never share files (a fixed /tmp name lets two runs clobber each other).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline std::filesystem::path TestScratchPath() {
    return std::filesystem::temp_directory_path() / ("quolm-test-" + std::to_string(getpid()));
}

inline std::string TestScratch() {
    static const std::string folder = [] {
        std::filesystem::create_directories(TestScratchPath());
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(TestScratchPath(), ignored);
        });
        return TestScratchPath().string() + "/";
    }();
    return folder;
}
