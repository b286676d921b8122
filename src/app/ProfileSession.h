#pragma once
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

class GpuTimerPool;
class Profiler;

// A profiled run of the player: installs the profiler and the GPU timer pool for the played frames
// (not the loading phase) and reports at the end.
class ProfileSession {
public:
    // jsonPath may be empty (table only). Fails when the JSON file cannot be created, before
    // anything is played.
    bool Open(const std::string& jsonPath, std::string& error);
    // Starts measuring; needs the graphics context.
    void Start(const nlohmann::ordered_json& settings);
    void EndFrame(double wallMs);
    // Stops measuring, waits for outstanding GPU results, prints the table on standard error and
    // writes the JSON. False with the reason when the file could not be written.
    bool Finish(std::string& error);
    ProfileSession();
    ~ProfileSession();

    bool Active() const { return profiler_ != nullptr; }

private:
    void Uninstall();

    std::string jsonPath_;
    nlohmann::ordered_json settings_;
    std::unique_ptr<GpuTimerPool> timers_;
    std::unique_ptr<Profiler> profiler_;
};
