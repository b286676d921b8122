/*
 * Keeps a property's two source lists in step. sources holds the evaluation order, and sourceOrder
 * pairs each source with its ordering index. Add, remove and clear change both lists, and
 * SortSources rebuilds sources from sourceOrder.
 */
#include "graph/Property.h"

#include <algorithm>

#include "base/Diagnostics.h"

void Property::AddSource(Property* source, int32_t index) {
    auto it = std::find(sources.begin(), sources.end(), source);
    if (it != sources.end()) {
        // Adding an existing source again with -1 changes nothing. A real index overwrites the
        // index of that source's pair.
        if (index == -1) return;
        for (auto& entry : sourceOrder)
            if (entry.first == source) entry.second = index;
        return;
    }
    // -1 becomes the current count; for example, a third source added this way gets index 2.
    if (index == -1) index = int32_t(sources.size());
    sources.push_back(source);
    sourceOrder.emplace_back(source, index);
}

void Property::RemoveSource(Property* source) {
    sources.erase(std::remove(sources.begin(), sources.end(), source), sources.end());
    sourceOrder.erase(std::remove_if(sourceOrder.begin(), sourceOrder.end(),
                                     [&](const auto& entry) { return entry.first == source; }),
                      sourceOrder.end());
}

void Property::ClearSources() {
    sources.clear();
    sourceOrder.clear();
}

void Property::SortSources() {
    if (sources.size() != sourceOrder.size()) ProgrammingError("property sources and source order differ in length");
    std::stable_sort(sourceOrder.begin(), sourceOrder.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    for (size_t i = 0; i < sourceOrder.size(); ++i) sources[i] = sourceOrder[i].first;
}
