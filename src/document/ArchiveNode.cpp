#include "document/ArchiveNode.h"

#include <cstring>

namespace {
inline unsigned char LowerAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

int CompareKeys(const ArchiveNode& node, std::string_view name, int32_t index) {
    int c = CompareNamesIgnoreCase(node.Name(), name);
    if (c != 0) return c;
    return node.Index() < index ? -1 : (node.Index() > index ? 1 : 0);
}
}  // namespace

int CompareNamesIgnoreCase(std::string_view a, std::string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = LowerAscii(a[i]), y = LowerAscii(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

ArchiveNode::ArchiveNode(std::string_view name, int32_t index) : name_(name), index_(index) {}

uint8_t* ArchiveNode::ResetValue(ValueType type, int32_t size) {
    if (size < 0) size = 0;
    type_ = type;
    size_ = size;
    std::memset(inline_, 0, sizeof inline_);
    if (size > kInlineSize)
        heap_.reset(new uint8_t[size_t(size)]());
    else
        heap_.reset();
    return Data();
}

void ArchiveNode::SetValue(ValueType type, const void* bytes, int32_t size) {
    uint8_t* storage = ResetValue(type, size);
    if (size > 0) std::memcpy(storage, bytes, size_t(size));
}

uint32_t ArchiveNode::Raw32() const {
    uint8_t bytes[4] = {};
    std::memcpy(bytes, Data(), size_t(size_ < 4 ? size_ : 4));
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

size_t ArchiveNode::LowerBound(std::string_view name, int32_t index) const {
    // Fast path for in-order appends while reading or writing.
    if (children_.empty() || CompareKeys(*children_.back(), name, index) < 0) return children_.size();
    size_t lo = 0, hi = children_.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (CompareKeys(*children_[mid], name, index) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

ArchiveNode* ArchiveNode::Child(std::string_view name, int32_t index, bool create) {
    size_t at = LowerBound(name, index);
    if (at < children_.size() && CompareKeys(*children_[at], name, index) == 0) return children_[at].get();
    if (!create) return nullptr;
    auto node = std::make_unique<ArchiveNode>(name, index);
    ArchiveNode* raw = node.get();
    children_.insert(children_.begin() + ptrdiff_t(at), std::move(node));
    return raw;
}

const ArchiveNode* ArchiveNode::Child(std::string_view name, int32_t index) const {
    return const_cast<ArchiveNode*>(this)->Child(name, index, false);
}
