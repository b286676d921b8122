/*
 * Turns a Profiler's totals into a report. Three outputs are built: a JSON object with fixed key
 * order, a text table for a terminal, and a file holding the JSON. Both report forms read the same
 * frame summary, GPU counters and operator and pass lists, which the profiler returns already
 * sorted. EntryJson and AppendTable each render one list entry or table. The settings object is
 * copied into the JSON and read only for the table's title line.
 */
#include "graph/ProfileReport.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "graph/Profiler.h"

namespace {

// nameKey lets operators write "type" and passes write "name" for the same field. GPU self time
// goes out under "gpuMs".
nlohmann::ordered_json EntryJson(const ProfileEntry& e, const char* nameKey) {
    nlohmann::ordered_json j;
    j[nameKey] = e.name;
    j["count"] = e.count;
    j["cpuSelfMs"] = e.cpuSelfMs;
    j["cpuInclusiveMs"] = e.cpuInclusiveMs;
    j["gpuMs"] = e.gpuSelfMs;
    j["gpuInclusiveMs"] = e.gpuInclusiveMs;
    return j;
}

void AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a 512-byte stack buffer and appends it; vsnprintf cuts longer output to 511
// characters.
void AppendFormat(std::string& out, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out += line;
}

void AppendTable(std::string& out, const char* title, const char* nameHeader, const std::vector<ProfileEntry>& entries,
                 double frameTotalMs) {
    out += title;
    out += '\n';
    // The name column is as wide as the longest name or the header, capped at 40. Example: names
    // of 12 and 55 characters give 40, and the row's precision then cuts the 55-character name to
    // 40.
    size_t width = std::strlen(nameHeader);
    for (const ProfileEntry& e : entries) width = std::max(width, e.name.size());
    width = std::min<size_t>(width, 40);
    AppendFormat(out, "  %-*s %8s %11s %9s %7s %11s %10s %11s\n", int(width), nameHeader, "count", "self ms", "mean ms",
                 "share%", "incl ms", "GPU ms", "GPU incl");
    for (const ProfileEntry& e : entries) {
        // Both values fall back to 0 rather than dividing by zero. Example: 30 ms of self time
        // over 600 ms of frames is a share of 5.0%.
        const double mean = e.count ? e.cpuSelfMs / double(e.count) : 0.0;
        const double share = frameTotalMs > 0.0 ? 100.0 * e.cpuSelfMs / frameTotalMs : 0.0;
        AppendFormat(out, "  %-*.*s %8llu %11.2f %9.4f %7.1f %11.2f %10.2f %11.2f\n", int(width), int(width),
                     e.name.c_str(), (unsigned long long)e.count, e.cpuSelfMs, mean, share, e.cpuInclusiveMs, e.gpuSelfMs,
                     e.gpuInclusiveMs);
    }
    if (entries.empty()) out += "  (none)\n";
}

}  // namespace

nlohmann::ordered_json ProfileToJson(const Profiler& profiler, const nlohmann::ordered_json& settings) {
    nlohmann::ordered_json j;
    j["version"] = 1;
    // A non-object settings value becomes an empty object, so "settings" always has the same
    // shape.
    j["settings"] = settings.is_object() ? settings : nlohmann::ordered_json::object();
    const FrameTimeSummary f = profiler.Frames();
    j["frames"] = {{"count", f.count},       {"totalMs", f.totalMs}, {"meanMs", f.meanMs}, {"medianMs", f.medianMs},
                   {"p95Ms", f.p95Ms},       {"p99Ms", f.p99Ms},     {"worstMs", f.worstMs}};
    j["gpu"] = {{"timed", profiler.GpuTimed()},
                {"framesRead", profiler.GpuFramesRead()},
                {"framesDropped", profiler.GpuFramesDropped()}};
    j["operators"] = nlohmann::ordered_json::array();
    for (const ProfileEntry& e : profiler.Operators()) j["operators"].push_back(EntryJson(e, "type"));
    j["passes"] = nlohmann::ordered_json::array();
    for (const ProfileEntry& e : profiler.Passes()) j["passes"].push_back(EntryJson(e, "name"));
    return j;
}

std::string FormatProfileTable(const Profiler& profiler, const nlohmann::ordered_json& settings) {
    std::string out;
    const FrameTimeSummary f = profiler.Frames();
    out += "Profile";
    // Width and height are printed through dump(), so a string value keeps its JSON quotes.
    if (settings.is_object() && settings.contains("width") && settings.contains("height"))
        AppendFormat(out, " at %sx%s", settings["width"].dump().c_str(), settings["height"].dump().c_str());
    if (settings.is_object() && settings.value("headless", false)) out += " (headless)";
    AppendFormat(out, ": %llu frames, %.1f ms in all\n", (unsigned long long)f.count, f.totalMs);
    AppendFormat(out, "Frame time: median %.2f ms, 95th %.2f ms, 99th %.2f ms, worst %.2f ms, mean %.2f ms\n",
                 f.medianMs, f.p95Ms, f.p99Ms, f.worstMs, f.meanMs);
    // This is false both without a timer pool and after SetGpuAvailable(false); both print as not
    // available.
    if (profiler.GpuTimed())
        AppendFormat(out, "GPU timestamps: %llu frames read, %llu dropped (not ready in time)\n",
                     (unsigned long long)profiler.GpuFramesRead(), (unsigned long long)profiler.GpuFramesDropped());
    else
        out += "GPU timestamps: not available on this device\n";
    out += "Self time leaves out nested scopes of the same table; incl counts them; share is of the frames' wall time.\n";
    AppendTable(out, "Operators", "type", profiler.Operators(), f.totalMs);
    AppendTable(out, "Passes", "pass", profiler.Passes(), f.totalMs);
    return out;
}

bool WriteProfileJson(const std::string& path, const nlohmann::ordered_json& profile, std::string& error) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    file << profile.dump(2) << '\n';
    // Closing before the second check makes a failed flush of the buffered JSON report an error,
    // not only a failed open.
    file.close();
    if (!file) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
