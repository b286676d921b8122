// libFuzzer target: any bytes given to the archive reader must fail cleanly or produce a tree
// that survives writing, re-reading and the JSON round trip unchanged.
#include <cstdint>
#include <cstdlib>

#include "document/ArchiveJson.h"
#include "document/PropertyArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PropertyArchive archive;
    archive.Read(data, size);
    std::vector<uint8_t> written = archive.WriteToBytes();
    if (written.empty()) return 0;  // names over 65535 bytes cannot come from a file
    PropertyArchive again;
    if (!again.Read(written.data(), written.size())) std::abort();
    if (again.WriteToBytes() != written) std::abort();
    PropertyArchive fromJson;
    std::string error;
    if (!ArchiveNodeFromJson(ArchiveNodeToJson(archive.Root()), fromJson.Root(), error)) std::abort();
    if (fromJson.WriteToBytes() != written) std::abort();
    return 0;
}
