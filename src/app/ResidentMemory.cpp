/*
 * Reads this process's resident set size from the Linux /proc status text. The parser looks for
 * the first line that begins "VmRSS:" and reads the number after it. strtoll skips the leading
 * blanks and stops at " kB", so "VmRSS:\t 1234 kB" gives 1234.
 */
#include "app/ResidentMemory.h"

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

long long ParseResidentKilobytes(std::string_view status) {
    constexpr std::string_view kKey = "VmRSS:";
    size_t at = 0;
    while (at < status.size()) {
        // A last line with no newline makes find return npos, and min clamps that to the text's
        // end.
        const size_t end = std::min(status.find('\n', at), status.size());
        const std::string_view line = status.substr(at, end - at);
        if (line.substr(0, kKey.size()) == kKey) {
            const std::string rest(line.substr(kKey.size()));
            char* stop = nullptr;
            errno = 0;
            const long long value = std::strtoll(rest.c_str(), &stop, 10);
            // No digits, overflow or a negative value all count as unknown.
            if (stop == rest.c_str() || errno != 0 || value < 0) return -1;
            return value;
        }
        at = end + 1;
    }
    return -1;
}

long long ResidentKilobytes() {
    std::ifstream file("/proc/self/status");
    if (!file) return -1;
    std::ostringstream text;
    text << file.rdbuf();
    return ParseResidentKilobytes(text.str());
}
