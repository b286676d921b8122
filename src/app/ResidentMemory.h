#pragma once
#include <string_view>

// Resident set size of this process in KiB ("VmRSS" of /proc/self/status), or -1 when unknown.
long long ResidentKilobytes();

// The VmRSS value of a status text as /proc/PID/status writes it, or -1 when it has none.
long long ParseResidentKilobytes(std::string_view status);
