#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// One named, indexed node of a property archive with a small typed value and ordered children.
class ArchiveNode {
public:
    ArchiveNode(std::string_view name, int32_t index);
    ArchiveNode(const ArchiveNode&) = delete;
    ArchiveNode& operator=(const ArchiveNode&) = delete;

    const std::string& Name() const { return name_; }
    int32_t Index() const { return index_; }
    ValueType Type() const { return type_; }
    int32_t Size() const { return size_; }
    const uint8_t* Data() const { return size_ <= kInlineSize ? inline_ : heap_.get(); }
    uint8_t* Data() { return size_ <= kInlineSize ? inline_ : heap_.get(); }
    std::string_view Bytes() const { return {reinterpret_cast<const char*>(Data()), size_t(size_)}; }

    // Replaces the value with zeroed storage of the given size and returns it for filling.
    uint8_t* ResetValue(ValueType type, int32_t size);
    void SetValue(ValueType type, const void* bytes, int32_t size);
    // The first four bytes as a little-endian 32-bit value (fewer bytes are zero-extended).
    uint32_t Raw32() const;

    // Finds the child with key (name, index); inserts an empty one when missing and create is set.
    ArchiveNode* Child(std::string_view name, int32_t index, bool create);
    const ArchiveNode* Child(std::string_view name, int32_t index) const;
    // Children in key order.
    const std::vector<std::unique_ptr<ArchiveNode>>& Children() const { return children_; }

private:
    static constexpr int32_t kInlineSize = 4;
    size_t LowerBound(std::string_view name, int32_t index) const;

    std::string name_;
    int32_t index_;
    ValueType type_ = ValueType::None;
    int32_t size_ = 0;
    uint8_t inline_[kInlineSize] = {};
    std::unique_ptr<uint8_t[]> heap_;
    // Sorted by key. Files list children in key order, so reading appends at the end.
    std::vector<std::unique_ptr<ArchiveNode>> children_;
};
