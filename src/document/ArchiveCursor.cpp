/*
 * Moves values between fields and an archive node tree in the direction set by the cursor's mode.
 * In write mode each field is stored in a child node that Find creates. In read mode the child is
 * looked up and its value converted. Integers are always written as 4-byte signed values and
 * floats as 4-byte floats. Reads accept a matching typed node or text, and leave the field zeroed
 * or cleared when the node is missing or cannot be converted.
 */
#include "document/ArchiveCursor.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "document/ArchiveText.h"

ArchiveNode* ArchiveCursor::Find(const char* name, int32_t index) const {
    if (!node_) return nullptr;
    if (!name) return node_;
    // The number after the first "[" is added to index in unsigned arithmetic, so the sum wraps
    // instead of overflowing. For example, "item[2]" with index 1 asks for child 3; the name is
    // passed to Child unchanged.
    int32_t suffix = 0;
    if (const char* bracket = std::strchr(name, '[')) suffix = ParseIntegerText(bracket + 1);
    return node_->Child(name, int32_t(uint32_t(index) + uint32_t(suffix)), write_);
}

void ArchiveCursor::ExchangeInt(const char* name, void* value, int byteCount, bool isSigned) const {
    if (write_) {
        uint8_t bytes[4] = {};
        std::memcpy(bytes, value, size_t(byteCount));
        uint32_t v = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
        // Sign-extends from the top bit of the given width: a one-byte -1 (0xFF) becomes
        // 0xFFFFFFFF, while an unsigned 200 stays 200.
        if (isSigned && byteCount < 4 && (v >> (8 * byteCount - 1)) & 1) v |= ~0u << (8 * byteCount);
        ArchiveNode* node = Find(name);
        if (!node) return;
        const uint8_t stored[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        node->SetValue(ValueType::SignedInt, stored, 4);
        return;
    }
    // Zeroed first, so a missing or unconvertible node reads as 0.
    std::memset(value, 0, size_t(byteCount));
    const ArchiveNode* node = Find(name);
    if (!node) return;
    uint32_t v = 0;
    if (node->Type() == ValueType::SignedInt) {
        v = node->Raw32();
    } else if (node->Type() == ValueType::String) {
        std::string_view text = node->Bytes();
        size_t end = 0;
        v = uint32_t(ParseIntegerText(text, &end));
        while (end < text.size() && IsArchiveSpace(text[end])) ++end;
        // Text with anything other than archive spaces after the number is rejected, which leaves
        // 0.
        if (end != text.size()) return;
    } else {
        return;
    }
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    // Only the low byteCount bytes are kept, so 300 read into one byte gives 44.
    std::memcpy(value, bytes, size_t(byteCount));
}

void ArchiveCursor::ExchangeFloat(const char* name, float* value) const {
    if (write_) {
        if (ArchiveNode* node = Find(name)) node->SetValue(ValueType::Float, value, 4);
        return;
    }
    *value = 0.0f;
    const ArchiveNode* node = Find(name);
    if (!node) return;
    if (node->Type() == ValueType::Float)
        *value = std::bit_cast<float>(node->Raw32());
    else if (node->Type() == ValueType::String)
        *value = ParseFloatText(node->Bytes());
}

// Each typed value is formatted from its first four bytes; None and any unlisted type give false.
bool NodeValueToText(const ArchiveNode& node, std::string& text) {
    char buffer[32];
    switch (node.Type()) {
        case ValueType::String: text.assign(node.Bytes()); return true;
        case ValueType::SignedInt:
            std::snprintf(buffer, sizeof buffer, "%d", int32_t(node.Raw32()));
            text = buffer;
            return true;
        case ValueType::UnsignedInt:
            // Only the first four bytes carry the value, read as unsigned.
            std::snprintf(buffer, sizeof buffer, "%llu", (unsigned long long)node.Raw32());
            text = buffer;
            return true;
        case ValueType::Float: text = FloatToText(std::bit_cast<float>(node.Raw32())); return true;
        default: return false;
    }
}

void ArchiveCursor::ExchangeString(const char* name, std::string& value) const {
    if (write_) {
        ArchiveNode* node = Find(name);
        if (!node) return;
        size_t length = std::strlen(value.c_str());
        node->SetValue(ValueType::String, value.data(), int32_t(length));
        return;
    }
    const ArchiveNode* node = Find(name);
    // A missing node, or one whose value has no text form, reads as an empty string.
    if (!node || !NodeValueToText(*node, value)) value.clear();
}

void ArchiveCursor::ExchangeVec2(const char* name, float* value) const {
    // A null name becomes "", so this reads children named "_x" and "_y" rather than the cursor's
    // own node.
    std::string base = name ? name : "";
    ExchangeFloat((base + "_x").c_str(), &value[0]);
    ExchangeFloat((base + "_y").c_str(), &value[1]);
}

int32_t ArchiveCursor::CountIndexed(const char* name) const {
    if (!node_) return 0;
    int32_t count = 0;
    while (node_->Child(name, count)) ++count;
    return count;
}
