#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <new>
#include <span>
#include <string_view>

enum class ValueType : uint32_t {
    None = 0,
    SignedInt = 1,
    Float = 2,
    String = 3,
    Other = 4,
    UnsignedInt = 5,
};
constexpr uint32_t kMaxValueType = 5;

// Case-insensitive (ASCII) ordering of child names, then index ascending.
int CompareNamesIgnoreCase(std::string_view a, std::string_view b);

// Storage shared by all nodes of one tree. Nodes, their names, large values and child tables are
// carved from it and released together with the tree, so reading a file does not pay one heap
// allocation per node.
class ArchiveArena {
public:
    ArchiveArena();
    void* Allocate(size_t bytes, size_t align) { return resource_.allocate(bytes, align); }
    // A NUL-terminated copy that lives as long as the arena.
    std::string_view CopyName(std::string_view name);

private:
    std::pmr::monotonic_buffer_resource resource_;
};

// One named, indexed node of a property archive with a small typed value and ordered children.
// Nodes are owned by their tree's arena; destroying the tree destroys them all.
class ArchiveNode {
public:
    ArchiveNode(ArchiveArena& arena, std::string_view name, int32_t index);
    ArchiveNode(const ArchiveNode&) = delete;
    ArchiveNode& operator=(const ArchiveNode&) = delete;

    // NUL-terminated.
    std::string_view Name() const { return name_; }
    int32_t Index() const { return index_; }
    ValueType Type() const { return type_; }
    int32_t Size() const { return size_; }
    const uint8_t* Data() const { return size_ <= kInlineSize ? inline_ : heap_; }
    uint8_t* Data() { return size_ <= kInlineSize ? inline_ : heap_; }
    std::string_view Bytes() const { return {reinterpret_cast<const char*>(Data()), size_t(size_)}; }

    // Replaces the value with zeroed storage of the given size and returns it for filling.
    uint8_t* ResetValue(ValueType type, int32_t size);
    void SetValue(ValueType type, const void* bytes, int32_t size) {
        if (size == 4) {  // the common integer and float case stays inline
            type_ = type;
            size_ = 4;
            heap_ = nullptr;
            std::memcpy(inline_, bytes, 4);
            return;
        }
        SetValueSlow(type, bytes, size);
    }
    // The first four bytes as a little-endian 32-bit value (fewer bytes are zero-extended).
    uint32_t Raw32() const;

    // Finds the child with key (name, index); inserts an empty one when missing and create is set.
    ArchiveNode* Child(std::string_view name, int32_t index, bool create);
    const ArchiveNode* Child(std::string_view name, int32_t index) const;
    // Children in key order.
    std::span<ArchiveNode* const> Children() const { return {children_, childCount_}; }

    // Reserves room for n more children (reading knows the count in advance).
    void ReserveChildren(uint32_t n);
    // Find-or-insert for a reader whose name is already an arena copy. nameRank is the name's
    // position in the case-insensitive order of the file's names (plus one), so keys of one file
    // compare as integers.
    ArchiveNode* ChildWithArenaName(std::string_view arenaName, uint32_t nameRank, int32_t index) {
        // Files list children in key order: almost every record appends.
        if (childCount_ < childCapacity_ && nameRank &&
            (childCount_ == 0 || children_[childCount_ - 1]->CompareKey(arenaName, nameRank, index) < 0)) {
            auto* node = new (arena_->Allocate(sizeof(ArchiveNode), alignof(ArchiveNode))) ArchiveNode(*arena_, arenaName, index);
            node->nameRank_ = nameRank;
            children_[childCount_++] = node;
            return node;
        }
        return ChildWithArenaNameSlow(arenaName, nameRank, index);
    }

private:
    static constexpr int32_t kInlineSize = 4;
    int CompareKey(std::string_view name, uint32_t rank, int32_t index) const {
        if (nameRank_ && rank) {
            if (nameRank_ != rank) return nameRank_ < rank ? -1 : 1;
            return index_ < index ? -1 : (index_ > index ? 1 : 0);
        }
        return CompareKeySlow(name, rank, index);
    }
    int CompareKeySlow(std::string_view name, uint32_t rank, int32_t index) const;
    ArchiveNode* ChildWithArenaNameSlow(std::string_view arenaName, uint32_t nameRank, int32_t index);
    void SetValueSlow(ValueType type, const void* bytes, int32_t size);
    size_t LowerBound(std::string_view name, uint32_t rank, int32_t index) const;
    ArchiveNode* InsertAt(size_t at, std::string_view arenaName, uint32_t rank, int32_t index);

    ArchiveArena* arena_;
    std::string_view name_;
    int32_t index_;
    uint32_t nameRank_ = 0;  // 0: not known, compare the names
    ValueType type_ = ValueType::None;
    int32_t size_ = 0;
    uint8_t inline_[kInlineSize] = {};
    uint8_t* heap_ = nullptr;
    // Sorted by key. Files list children in key order, so reading appends at the end.
    ArchiveNode** children_ = nullptr;
    uint32_t childCount_ = 0;
    uint32_t childCapacity_ = 0;
};

// A digest of the node's name, index, value and all its descendants: equal subtrees give equal
// digests, so a record read again can be told unchanged without keeping the old one.
uint64_t DigestSubtree(const ArchiveNode& node);

// A tree of archive nodes: its arena and its root (empty name, index 0, no value).
class ArchiveTree {
public:
    ArchiveTree() : arena_(std::make_unique<ArchiveArena>()) {
        root_ = new (arena_->Allocate(sizeof(ArchiveNode), alignof(ArchiveNode))) ArchiveNode(*arena_, "", 0);
    }
    ArchiveNode& Root() const { return *root_; }
    ArchiveArena& Arena() const { return *arena_; }

private:
    std::unique_ptr<ArchiveArena> arena_;
    ArchiveNode* root_;
};
