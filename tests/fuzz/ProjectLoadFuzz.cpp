// libFuzzer target: any bytes loaded as a project file, then played for a few frames, must not
// crash, hang or read out of bounds.
#include <cstdint>
#include <cstdlib>

#include "document/ArchiveCursor.h"
#include "document/Project.h"
#include "document/PropertyArchive.h"
#include "document/Timeline.h"
#include "graph/RenderContext.h"
#include "graph/WarmUp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PropertyArchive archive;
    archive.Read(data, size);
    Project project;
    project.Initialise();
    project.Exchange(ArchiveCursor(&archive.Root(), false));
    RenderContext ctx;
    WarmUpProject(project, ctx, nullptr);
    for (float t : {0.0f, 1.0f, 0.5f, 30.0f, -3.0f}) {
        float time = t;
        Step(project, time, ctx);
    }
    // What was loaded stores and loads again.
    PropertyArchive written;
    project.Exchange(ArchiveCursor(&written.Root(), true));
    Project again;
    again.Exchange(ArchiveCursor(&written.Root(), false));
    if (again.graphs.size() != project.graphs.size()) std::abort();
    SetCurrentProject(nullptr);
    return 0;
}
