/*
 * Reads and writes the binary property archive. The layout is a little-endian magic, a string
 * table of names with 16-bit lengths, a 32-bit root child count, then node records in depth-first
 * order. Each record is a 16-bit header, variable-width fields and the raw value bytes. The Reader
 * checks each count and size against the bytes left and ranks names case-insensitively for node
 * lookup. The writer collects distinct names, picks the narrowest width for each field, and walks
 * the tree with an explicit stack so its output order matches the reader's recursion.
 */
#include "document/PropertyArchive.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <iterator>
#include <ostream>

// Reads records from a bounded byte range. Every count and size is checked against the bytes that
// remain, so a damaged file fails instead of allocating or recursing without limit.
class PropertyArchive::Reader {
public:
    Reader(PropertyArchive& archive, const uint8_t* data, size_t size)
        : archive_(archive), p_(data), end_(data + size) {}

    bool ReadAll() {
        uint32_t magic = 0;
        if (!ReadU32(magic) || magic != kArchiveMagic) return Fail("not a property archive (bad magic)");
        uint32_t count = 0;
        if (!ReadU32(count)) return Fail("truncated string table");
        // Every string takes at least its two length bytes.
        if (uint64_t(count) * 2 > Remaining()) return Fail("string count larger than the file");
        archive_.strings_.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            if (Remaining() < 2) return Fail("truncated string table");
            // The length is 16-bit little-endian, matching the two-byte field the writer emits.
            uint32_t length = uint32_t(p_[0]) | uint32_t(p_[1]) << 8;
            p_ += 2;
            if (length > Remaining()) return Fail("truncated string table");
            archive_.strings_.push_back(
                archive_.tree_.Arena().CopyName({reinterpret_cast<const char*>(p_), length}));
            p_ += length;
        }
        // Ranks must exist before any record is read, since every node is attached using its
        // name's rank.
        RankNames();
        uint32_t rootChildren = 0;
        if (!ReadU32(rootChildren)) return Fail("truncated root child count");
        // The root counts as depth 1. A count of 2^31 or more turns negative through the cast and
        // is rejected by ReadChildren.
        return ReadChildren(archive_.Root(), int32_t(rootChildren), 1);
    }

    const std::string& Error() const { return error_; }

private:
    static constexpr size_t kMinRecordSize = 3;  // header and a name index of at least one byte
    // Width codes: 0 absent (0, or the preset value size), 1 and 2 unsigned, 3 signed 32-bit.

    size_t Remaining() const { return size_t(end_ - p_); }

    // Names equal but for case share a rank; ranks follow the children's key order.
    void RankNames() {
        const auto& names = archive_.strings_;
        std::vector<uint32_t> order(names.size());
        for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&](uint32_t a, uint32_t b) { return CompareNamesIgnoreCase(names[a], names[b]) < 0; });
        ranks_.assign(names.size(), 0);
        uint32_t rank = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            if (i == 0 || CompareNamesIgnoreCase(names[order[i - 1]], names[order[i]]) != 0) ++rank;
            ranks_[order[i]] = rank;
        }
    }

    bool Fail(const char* why) {
        // Only the first message is kept, because each caller returns false up the recursion and
        // would otherwise replace the real cause.
        if (error_.empty()) error_ = why;
        return false;
    }

    bool ReadU32(uint32_t& value) {
        if (Remaining() < 4) return false;
        value = uint32_t(p_[0]) | uint32_t(p_[1]) << 8 | uint32_t(p_[2]) << 16 | uint32_t(p_[3]) << 24;
        p_ += 4;
        return true;
    }

    bool ReadChildren(ArchiveNode& parent, int32_t count, int depth) {
        if (count == 0) return true;
        // Each record needs at least three bytes, so with 10 bytes left at most 3 children can be
        // claimed; larger counts fail before any reservation.
        if (count < 0 || uint64_t(count) * kMinRecordSize > Remaining()) return Fail("child count larger than the file");
        if (depth > kMaxDepth) return Fail("nodes nested too deeply");
        // Bounded so that a lying count cannot make every level reserve a file's worth of slots.
        parent.ReserveChildren(uint32_t(count < 4096 ? count : 4096));
        for (int32_t i = 0; i < count; ++i)
            if (!ReadRecord(parent, depth)) return false;
        return true;
    }

    // Decodes a field whose bytes are known to be present.
    static int32_t Field(const uint8_t*& p, unsigned code) {
        switch (code) {
            case 1: return *p++;
            case 2: {
                int32_t v = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8);
                p += 2;
                return v;
            }
            case 3: {
                int32_t v = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
                p += 4;
                return v;
            }
            default: return 0;
        }
    }

    bool ReadRecord(ArchiveNode& parent, int depth) {
        // Byte width of a field for each two-bit code.
        static constexpr uint8_t kWidth[4] = {0, 1, 2, 4};
        if (Remaining() < 2) return Fail("truncated node record");
        // Example: header 0xB151 means type 1 with one-byte name, index and size fields and no
        // child count field, so 5 bytes precede the value.
        const unsigned header = unsigned(p_[0]) | unsigned(p_[1]) << 8;
        const unsigned type = header & 0xF;
        const unsigned nameCode = (header >> 4) & 3, indexCode = (header >> 6) & 3;
        const unsigned sizeCode = (header >> 8) & 3, childCode = (header >> 10) & 3;
        if ((header >> 12) != 0xB) return Fail("bad node header");
        if (type > kMaxValueType) return Fail("bad value type");
        if (nameCode == 0) return Fail("node without a name index");
        const size_t fieldBytes = size_t(2) + kWidth[nameCode] + kWidth[indexCode] + kWidth[sizeCode] + kWidth[childCode];
        if (Remaining() < fieldBytes) return Fail("truncated node record");

        const uint8_t* p = p_ + 2;
        const int32_t nameIndex = Field(p, nameCode);
        const int32_t index = Field(p, indexCode);
        // A missing size means 4 for a typed value and 0 for type 0, the same preset the writer
        // omits.
        const int32_t size = sizeCode ? Field(p, sizeCode) : (type != 0 ? 4 : 0);
        const int32_t children = Field(p, childCode);
        // The fields are consumed before they are validated; on failure the reader stops, so the
        // position no longer matters.
        p_ = p;
        if (nameIndex < 0 || size_t(nameIndex) >= archive_.strings_.size()) return Fail("name index outside the string table");
        // The check rejects negative sizes from code 3 and values running past the end of the
        // data.
        if (size < 0 || size_t(size) > Remaining()) return Fail("value size larger than the file");

        ArchiveNode* node = parent.ChildWithArenaName(archive_.strings_[size_t(nameIndex)], ranks_[size_t(nameIndex)], index);
        node->SetValue(ValueType(type), p_, size);
        p_ += size;
        // Recursion depth grows by one per level and is capped by kMaxDepth in ReadChildren.
        return ReadChildren(*node, children, depth + 1);
    }

    PropertyArchive& archive_;
    const uint8_t* p_;
    const uint8_t* end_;
    std::string error_;
    std::vector<uint32_t> ranks_;
};

PropertyArchive::PropertyArchive() = default;

bool PropertyArchive::Read(std::istream& in) {
    std::vector<uint8_t> bytes;
    // A failed stream yields zero bytes, and reading then fails at the magic check.
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return Read(bytes.data(), bytes.size());
}

bool PropertyArchive::Read(const uint8_t* data, size_t size) {
    // The archive is cleared before reading, so nothing from an earlier read or write mixes with
    // the new tree.
    tree_ = ArchiveTree();
    strings_.clear();
    nameIndex_.clear();
    error_.clear();
    Reader reader(*this, data, size);
    bool ok = reader.ReadAll();
    if (!ok) error_ = reader.Error().empty() ? "truncated file" : reader.Error();
    // The string table is only needed while decoding, because the nodes keep their own views into
    // the arena.
    strings_.clear();
    nameIndex_.clear();
    return ok;
}

namespace {

// Example: 200 gets code 1, 300 gets code 2 and 70000 gets code 3.
unsigned UnsignedWidthCode(uint32_t v) { return v <= 0xFF ? 1 : (v <= 0xFFFF ? 2 : 3); }

// Narrowest code for a field read as 0 when absent; negative values need the signed 4-byte form.
unsigned FieldCode(int32_t v, int32_t absentValue) {
    // Example: index 0 gets code 0. A size of 4 on a typed value also gets code 0, because the
    // reader restores it from the preset. An index of -1 needs code 3.
    if (v == absentValue) return 0;
    if (v < 0) return 3;
    return UnsignedWidthCode(uint32_t(v));
}

void PutField(std::vector<uint8_t>& out, unsigned code, int32_t v) {
    uint32_t u = uint32_t(v);
    int bytes = code == 1 ? 1 : (code == 2 ? 2 : (code == 3 ? 4 : 0));
    // Bytes go out little-endian, and code 0 writes nothing.
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(u >> (8 * i)));
}

}  // namespace

// Indices follow the order in which names are first met in a depth-first walk, and the keys are
// exact names so case differences stay distinct.
void PropertyArchive::BuildStringTable(const ArchiveNode& node) {
    for (const auto& child : node.Children()) {
        auto [it, inserted] = nameIndex_.try_emplace(child->Name(), uint32_t(strings_.size()));
        if (inserted) strings_.push_back(child->Name());
        BuildStringTable(*child);
    }
}

std::vector<uint8_t> PropertyArchive::WriteToBytes() {
    error_.clear();
    strings_.clear();
    nameIndex_.clear();
    BuildStringTable(Root());

    std::vector<uint8_t> out;
    // The cast is only for PutField's signature; PutField converts back to unsigned, so the
    // magic's bytes are unchanged.
    PutField(out, 3, int32_t(kArchiveMagic));
    PutField(out, 3, int32_t(strings_.size()));
    for (std::string_view s : strings_) {
        // The reader takes string lengths from two bytes, so a longer name cannot be stored and
        // the whole write is abandoned.
        if (s.size() > 0xFFFF) {
            error_ = "node name longer than 65535 bytes: " + std::string(s.substr(0, 32)) + "...";
            strings_.clear();
            nameIndex_.clear();
            return {};
        }
        PutField(out, 2, int32_t(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
    // The root count is always four bytes, matching the reader's ReadU32.
    PutField(out, 3, int32_t(Root().Children().size()));

    // Explicit stack: trees built in memory have no depth limit of their own.
    struct Frame {
        const ArchiveNode* node;
        size_t next;
    };
    // Each node's record is written before its frame is pushed, so its subtree follows it before
    // its next sibling. This is the pre-order that ReadRecord recursion expects.
    std::vector<Frame> stack{{&Root(), 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.node->Children().size()) {
            stack.pop_back();
            continue;
        }
        const ArchiveNode& n = *top.node->Children()[top.next++];
        int32_t name = int32_t(nameIndex_.at(n.Name()));
        // This mirrors the reader's default, so a typed value of exactly 4 bytes needs no size
        // field.
        int32_t preset = n.Type() != ValueType::None ? 4 : 0;
        int32_t children = int32_t(n.Children().size());
        unsigned nameCode = UnsignedWidthCode(uint32_t(name));
        unsigned indexCode = FieldCode(n.Index(), 0);
        unsigned sizeCode = FieldCode(n.Size(), preset);
        unsigned childCode = FieldCode(children, 0);
        // The high nibble is always 0xB, which the reader checks, and the four codes sit in
        // successive two-bit slots above the type.
        unsigned header = 0xB000u | unsigned(n.Type()) | nameCode << 4 | indexCode << 6 | sizeCode << 8 | childCode << 10;
        out.push_back(uint8_t(header));
        out.push_back(uint8_t(header >> 8));
        PutField(out, nameCode, name);
        PutField(out, indexCode, n.Index());
        PutField(out, sizeCode, n.Size());
        PutField(out, childCode, children);
        const uint8_t* data = n.Data();
        out.insert(out.end(), data, data + n.Size());
        if (children > 0) stack.push_back({&n, 0});
    }
    strings_.clear();
    nameIndex_.clear();
    return out;
}

bool PropertyArchive::Write(std::ostream& out) {
    error_.clear();
    std::vector<uint8_t> bytes = WriteToBytes();
    // An empty result means WriteToBytes failed and has already set the error, so nothing is
    // written.
    if (bytes.empty()) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}
