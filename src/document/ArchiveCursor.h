#pragma once
#include <cstdint>
#include <string>

#include "document/ArchiveNode.h"

// A position in an archive tree plus the direction of exchange. Persisted objects exchange their
// fields through one routine that reads in read mode and writes in write mode.
class ArchiveCursor {
public:
    ArchiveCursor() = default;
    ArchiveCursor(ArchiveNode* node, bool writeMode) : node_(node), write_(writeMode) {}

    ArchiveNode* Node() const { return node_; }
    bool IsWriting() const { return write_; }

    // The node's child (name, index + suffix), where suffix is the integer after the first "[" in
    // the name; created in write mode. A null name is the cursor's own node.
    ArchiveNode* Find(const char* name, int32_t index = 0) const;
    // A cursor on Find(name, index) with the same mode.
    ArchiveCursor Child(const char* name, int32_t index = 0) const { return {Find(name, index), write_}; }

    // byteCount is 1, 2 or 4.
    void ExchangeInt(const char* name, void* value, int byteCount, bool isSigned) const;
    void ExchangeFloat(const char* name, float* value) const;
    void ExchangeString(const char* name, std::string& value) const;
    void ExchangeVec2(const char* name, float* value) const;

    // Typed conveniences over ExchangeInt.
    void ExchangeInt32(const char* name, int32_t& value) const { ExchangeInt(name, &value, 4, true); }
    void ExchangeUInt8(const char* name, uint8_t& value) const { ExchangeInt(name, &value, 1, false); }

    // Counts children (name, 0), (name, 1), ... until one is missing.
    int32_t CountIndexed(const char* name) const;

private:
    ArchiveNode* node_ = nullptr;
    bool write_ = false;
};

// Conversion of a node's value to text as read mode does it; false when there is none.
bool NodeValueToText(const ArchiveNode& node, std::string& text);
