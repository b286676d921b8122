#pragma once
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "document/ArchiveNode.h"

constexpr uint32_t kArchiveMagic = 0xa0a2a1a3u;

// One property archive: a tree of nodes read from or written to the binary file format.
class PropertyArchive {
public:
    // Deeper nesting than this is treated as a damaged file; projects nest fewer than ten levels.
    static constexpr int kMaxDepth = 256;

    PropertyArchive();

    // Replaces the tree with one read from the stream. On failure the nodes read so far stay and
    // LastError() says why.
    bool Read(std::istream& in);
    bool Read(const uint8_t* data, size_t size);
    // Writes the tree in the binary format with the narrowest field widths.
    bool Write(std::ostream& out);
    // Empty, with LastError() set, when a name does not fit the format.
    std::vector<uint8_t> WriteToBytes();

    ArchiveNode& Root() { return tree_.Root(); }
    const ArchiveNode& Root() const { return tree_.Root(); }
    const std::string& LastError() const { return error_; }

private:
    class Reader;
    void BuildStringTable(const ArchiveNode& node);

    ArchiveTree tree_;
    // Reading: the file's names, copied into the tree's arena once and shared by the nodes.
    std::vector<std::string_view> strings_;
    // Writing: exact name to string-table index, so every spelling survives a round trip.
    std::unordered_map<std::string_view, uint32_t> nameIndex_;
    std::string error_;
};
