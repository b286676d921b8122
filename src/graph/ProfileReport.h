#pragma once
#include <nlohmann/json.hpp>
#include <string>

class Profiler;

// The profile of a run as JSON:
//   {"version": 1,
//    "settings": {...what the run was: width, height, headless, start, frames asked, ...},
//    "frames": {"count", "totalMs", "meanMs", "medianMs", "p95Ms", "p99Ms", "worstMs"},
//    "gpu": {"timed": bool, "framesRead": n, "framesDropped": n},
//    "operators": [{"type", "count", "cpuSelfMs", "cpuInclusiveMs", "gpuMs", "gpuInclusiveMs"}],
//    "passes": [{"name", "count", "cpuSelfMs", "cpuInclusiveMs", "gpuMs", "gpuInclusiveMs"}]}
// Operators and passes are sorted by cpuSelfMs, largest first. gpuMs is self time like cpuSelfMs:
// it leaves out the nested scopes of the same list (an operator's inputs, a pass's inner passes),
// so each list's self times add up without counting anything twice.
nlohmann::ordered_json ProfileToJson(const Profiler& profiler, const nlohmann::ordered_json& settings);

// The same as a table for a terminal.
std::string FormatProfileTable(const Profiler& profiler, const nlohmann::ordered_json& settings);

// Writes the JSON to path; false with the reason in error.
bool WriteProfileJson(const std::string& path, const nlohmann::ordered_json& profile, std::string& error);
