/*
 * Reads and writes clips and tracks through an archive cursor, and maps global time to a clip's
 * local time. When reading, a track first appends one empty clip per indexed "trackSpan" child.
 * Both modes then exchange clip i with child i.
 */
#include "document/Track.h"

#include "document/ArchiveCursor.h"

void Clip::Exchange(const ArchiveCursor& cursor) {
    cursor.ExchangeFloat("timeStart", &start);
    cursor.ExchangeFloat("timeEnd", &end);
    cursor.ExchangeInt32("graphId", graphId);
    cursor.ExchangeInt32("upstreamLinkType", upstreamLinkType);
    cursor.ExchangeInt32("timeType", timeType);
    cursor.ExchangeFloat("offsetGlobal", &offsetGlobal);
    cursor.ExchangeFloat("offsetSpan", &offsetSpan);
    cursor.ExchangeString("name", name);
}

float Clip::LocalTime(float t) const {
    switch (timeType) {
        case 0: return t + offsetGlobal;
        // For example, start 10, offsetSpan 2 and t 13 give local time 5.
        case 1: return t - start + offsetSpan;
        default: return t;
    }
}

void Track::Exchange(const ArchiveCursor& cursor) {
    if (!cursor.IsWriting()) {
        const int32_t count = cursor.CountIndexed("trackSpan");
        for (int32_t i = 0; i < count; ++i) clips.push_back(std::make_unique<Clip>());
    }
    for (size_t i = 0; i < clips.size(); ++i) clips[i]->Exchange(cursor.Child("trackSpan", int32_t(i)));
}
