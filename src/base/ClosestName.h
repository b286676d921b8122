#pragma once
#include <string>
#include <vector>

// For "did you mean": the candidate nearest to a misspelt name (edit distance, letter case
// ignored), or empty when none is close enough to be a plausible typo.
std::string ClosestName(const std::string& name, const std::vector<std::string>& candidates);
