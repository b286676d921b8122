/*
 * Implements the archive tree on one monotonic arena. Nodes, name copies, values over four bytes
 * and child tables are carved from it and never freed one by one, so replaced values and outgrown
 * tables stay in the arena until the tree goes. Children stay sorted by key: name
 * case-insensitively, then index. Lookups first check for an append past the last key, then
 * binary-search that order. A nonzero name rank on both sides lets keys compare as integers.
 */
#include "document/ArchiveNode.h"

#include <cstring>
#include <vector>

#include "platform/LargePageMemory.h"

// Nodes are never destroyed one by one; their memory returns only with the arena, so a node must
// need no destructor.
static_assert(std::is_trivially_destructible_v<ArchiveNode>, "nodes are released with their arena");

namespace {
inline unsigned char LowerAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

}  // namespace

// Ranks decide only when both sides have one. Otherwise the names are compared, and the bytes are
// skipped when both views start at the same characters.
int ArchiveNode::CompareKeySlow(std::string_view name, uint32_t rank, int32_t index) const {
    int c;
    if (nameRank_ && rank)
        c = nameRank_ < rank ? -1 : (nameRank_ > rank ? 1 : 0);
    else
        c = name_.data() == name.data() ? 0 : CompareNamesIgnoreCase(name_, name);
    if (c != 0) return c;
    return index_ < index ? -1 : (index_ > index ? 1 : 0);
}

// A matching prefix sorts first: "Abc" against "abcd" ties for 3 bytes, then gives -1 on length.
// Only A-Z are folded.
int CompareNamesIgnoreCase(std::string_view a, std::string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = LowerAscii(a[i]), y = LowerAscii(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

ArchiveArena::ArchiveArena() : resource_(64 * 1024, LargePageMemoryResource()) {}

std::string_view ArchiveArena::CopyName(std::string_view name) {
    // The extra byte is the NUL terminator that Name() promises; memcpy is skipped for an empty
    // view, whose data may be null.
    char* copy = static_cast<char*>(Allocate(name.size() + 1, 1));
    if (!name.empty()) std::memcpy(copy, name.data(), name.size());
    copy[name.size()] = 0;
    return {copy, name.size()};
}

ArchiveNode::ArchiveNode(ArchiveArena& arena, std::string_view name, int32_t index)
    : arena_(&arena), name_(name), index_(index) {}

// Negative sizes become 0; any earlier heap block is abandoned in the arena and never reused.
uint8_t* ArchiveNode::ResetValue(ValueType type, int32_t size) {
    if (size < 0) size = 0;
    type_ = type;
    size_ = size;
    std::memset(inline_, 0, sizeof inline_);
    heap_ = nullptr;
    if (size > kInlineSize) {
        heap_ = static_cast<uint8_t*>(arena_->Allocate(size_t(size), 1));
        std::memset(heap_, 0, size_t(size));
    }
    return Data();
}

void ArchiveNode::SetValueSlow(ValueType type, const void* bytes, int32_t size) {
    if (size < 0) size = 0;
    type_ = type;
    size_ = size;
    if (size > kInlineSize) {
        heap_ = static_cast<uint8_t*>(arena_->Allocate(size_t(size), 1));
        std::memcpy(heap_, bytes, size_t(size));
    } else {
        heap_ = nullptr;
        std::memset(inline_, 0, sizeof inline_);
        if (size > 0) std::memcpy(inline_, bytes, size_t(size));
    }
}

// Built byte by byte, so the result is little-endian on any host: a 2-byte value 34 12 (hex) reads
// as 0x1234.
uint32_t ArchiveNode::Raw32() const {
    uint8_t bytes[4] = {};
    std::memcpy(bytes, Data(), size_t(size_ < 4 ? size_ : 4));
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void ArchiveNode::ReserveChildren(uint32_t n) {
    if (childCapacity_ - childCount_ >= n) return;
    uint32_t capacity = childCount_ + n;
    // Growth is at least double: with 4 of 4 slots used and n = 1, capacity becomes 8, not 5. The
    // old table stays in the arena.
    if (capacity < childCapacity_ * 2) capacity = childCapacity_ * 2;
    auto** table = static_cast<ArchiveNode**>(arena_->Allocate(sizeof(ArchiveNode*) * capacity, alignof(ArchiveNode*)));
    if (childCount_) std::memcpy(table, children_, sizeof(ArchiveNode*) * childCount_);
    children_ = table;
    childCapacity_ = capacity;
}

// Returns the first slot whose key is not below the given one, which is where that key is or would
// be inserted.
size_t ArchiveNode::LowerBound(std::string_view name, uint32_t rank, int32_t index) const {
    // Fast path for in-order appends while reading or writing.
    if (childCount_ == 0 || children_[childCount_ - 1]->CompareKey(name, rank, index) < 0) return childCount_;
    size_t lo = 0, hi = childCount_;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (children_[mid]->CompareKey(name, rank, index) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

ArchiveNode* ArchiveNode::InsertAt(size_t at, std::string_view arenaName, uint32_t rank, int32_t index) {
    if (childCount_ == childCapacity_) ReserveChildren(childCapacity_ ? childCapacity_ : 4);
    // The name view is stored as given, so it must already live in the arena.
    auto* node = new (arena_->Allocate(sizeof(ArchiveNode), alignof(ArchiveNode))) ArchiveNode(*arena_, arenaName, index);
    node->nameRank_ = rank;
    if (at < childCount_) std::memmove(children_ + at + 1, children_ + at, sizeof(ArchiveNode*) * (childCount_ - at));
    children_[at] = node;
    ++childCount_;
    return node;
}

ArchiveNode* ArchiveNode::Child(std::string_view name, int32_t index, bool create) {
    // Rank 0 forces name comparison; a created child gets its own arena copy of the name.
    size_t at = LowerBound(name, 0, index);
    if (at < childCount_ && children_[at]->CompareKey(name, 0, index) == 0) return children_[at];
    if (!create) return nullptr;
    return InsertAt(at, arena_->CopyName(name), 0, index);
}

// Reached when the inline append does not apply: no rank, a full table or an out-of-order key. A
// missing node is always created here.
ArchiveNode* ArchiveNode::ChildWithArenaNameSlow(std::string_view arenaName, uint32_t nameRank, int32_t index) {
    size_t at = LowerBound(arenaName, nameRank, index);
    if (at < childCount_ && children_[at]->CompareKey(arenaName, nameRank, index) == 0) return children_[at];
    return InsertAt(at, arenaName, nameRank, index);
}

const ArchiveNode* ArchiveNode::Child(std::string_view name, int32_t index) const {
    // With create false the non-const overload only searches, so no child is added.
    return const_cast<ArchiveNode*>(this)->Child(name, index, false);
}

uint64_t DigestSubtree(const ArchiveNode& node) {
    // FNV-1a over a pre-order walk; each field is length- or count-prefixed so that no two trees
    // give the same byte stream.
    uint64_t digest = 14695981039346656037ull;
    auto mix = [&](const void* bytes, size_t size) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        for (size_t i = 0; i < size; ++i) digest = (digest ^ p[i]) * 1099511628211ull;
    };
    // Words go in as their in-memory bytes, so digests match only between hosts of the same byte
    // order.
    auto mixWord = [&](uint64_t word) { mix(&word, sizeof word); };
    // Explicit stack: trees built in memory have no depth limit of their own.
    std::vector<const ArchiveNode*> pending{&node};
    while (!pending.empty()) {
        const ArchiveNode* at = pending.back();
        pending.pop_back();
        mixWord(at->Name().size());
        mix(at->Name().data(), at->Name().size());
        mixWord(uint64_t(uint32_t(at->Index())) | uint64_t(at->Type()) << 32);
        mixWord(uint64_t(at->Size()));
        mix(at->Data(), size_t(at->Size()));
        const auto children = at->Children();
        mixWord(children.size());
        // Pushed last to first so the first child pops next, giving pre-order.
        for (size_t k = children.size(); k-- > 0;) pending.push_back(children[k]);
    }
    return digest;
}
