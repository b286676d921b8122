/*
 * Reads and writes project files through a PropertyArchive. Loading resets the project, parses the
 * file into the archive's tree and runs the project's read-mode exchange over that tree. Saving
 * runs the write-mode exchange into a fresh archive, serialises it to bytes and writes them out.
 */
#include "document/ProjectFile.h"

#include <fstream>

#include "document/ArchiveCursor.h"
#include "document/Project.h"
#include "document/PropertyArchive.h"

bool LoadProjectFile(const std::string& path, Project& project, std::string& error) {
    project.Initialise();
    PropertyArchive archive;
    std::ifstream in(path, std::ios::binary);
    bool ok = true;
    if (!in) {
        error = "cannot open " + path;
        ok = false;
    } else if (!archive.Read(in)) {
        error = path + ": " + archive.LastError();
        ok = false;
    }
    // This runs even after an open or parse failure, so the project takes over whatever nodes the
    // archive holds on top of the state Initialise gave it.
    project.Exchange(ArchiveCursor(&archive.Root(), false));
    return ok;
}

bool SaveProjectFile(const std::string& path, Project& project, std::string& error) {
    PropertyArchive archive;
    project.Exchange(ArchiveCursor(&archive.Root(), true));
    const std::vector<uint8_t> bytes = archive.WriteToBytes();
    // WriteToBytes always emits the magic and counts on success, so empty bytes can only mean it
    // failed.
    if (bytes.empty()) {
        error = path + ": " + archive.LastError();
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing before the check lets a failed flush show up in the stream state as well.
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
