#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ArchiveCursor;

// A span of global time during which a graph is shown (archive node "trackSpan").
struct Clip {
    float start = 0.0f;
    float end = 0.0f;
    int32_t graphId = 0;
    // 0: when not consumed through a link and not first, the graph is not evaluated on its own.
    int32_t upstreamLinkType = 0;
    // 0: t + global offset; 1: t - start + span offset; other: t.
    int32_t timeType = 0;
    float offsetGlobal = 0.0f;
    float offsetSpan = 0.0f;
    std::string name;

    void Exchange(const ArchiveCursor& cursor);
    // start <= t < end, so a clip whose end is not after its start is never active.
    bool IsActive(float t) const { return start <= t && t < end; }
    float LocalTime(float t) const;
};

struct Track {
    std::vector<std::unique_ptr<Clip>> clips;
    // Read mode appends one clip per "trackSpan" child.
    void Exchange(const ArchiveCursor& cursor);
};
