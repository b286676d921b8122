/*
 * Converts archive node trees to and from JSON objects with name, index, type, value or hex, and
 * children fields. Names and strings are bytes, carried as code points 0-255. Four-byte integers
 * and finite floats become JSON numbers, and values a number cannot carry exactly go out as hex.
 * Reading checks every field and reports the first problem along with a path to the offending
 * node.
 */
#include "document/ArchiveJson.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

using Json = nlohmann::ordered_json;

namespace {

// The quiet NaN that the archive's own "1.#QNAN" text produces.
constexpr uint32_t kCanonicalNaN = 0x7FFFFFFFu;

// Treats each byte as a code point and encodes it as UTF-8, since JSON strings hold text; 0xE9
// becomes C3 A9.
std::string BytesToCodePoints(std::string_view bytes) {
    std::string utf8;
    utf8.reserve(bytes.size());
    for (unsigned char b : bytes) {
        if (b < 0x80) {
            utf8.push_back(char(b));
        } else {
            utf8.push_back(char(0xC0 | (b >> 6)));
            utf8.push_back(char(0x80 | (b & 0x3F)));
        }
    }
    return utf8;
}

// Only two-byte sequences led by C2 or C3 map back to a byte, so C3 A9 gives 0xE9. A longer
// sequence or a stray continuation byte fails.
bool CodePointsToBytes(const std::string& utf8, std::string& bytes) {
    bytes.clear();
    for (size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = utf8[i];
        if (c < 0x80) {
            bytes.push_back(char(c));
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size() && (utf8[i + 1] & 0xC0) == 0x80) {
            bytes.push_back(char(((c & 0x03) << 6) | (utf8[i + 1] & 0x3F)));
            ++i;
        } else {
            return false;  // a code point above 255 has no byte
        }
    }
    return true;
}

std::string ToHex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
    }
    return hex;
}

bool FromHex(const std::string& hex, std::string& bytes) {
    // Requires whole pairs, and each pair must be two hex digits, so an odd length or "0g" fails.
    if (hex.size() % 2) return false;
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        unsigned v = 0;
        auto r = std::from_chars(hex.data() + i, hex.data() + i + 2, v, 16);
        if (r.ec != std::errc() || r.ptr != hex.data() + i + 2) return false;
        bytes.push_back(char(v));
    }
    return true;
}

Json FloatToJson(uint32_t bits) {
    float f = std::bit_cast<float>(bits);
    // JSON has no infinity, so infinities are written as strings; callers do not pass NaN here.
    if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
    // Shortest text that reads back as this float, held as the double it spells.
    char text[32];
    auto r = std::to_chars(text, text + sizeof text, f);
    *r.ptr = 0;
    return std::strtod(text, nullptr);
}

}  // namespace

Json ArchiveNodeToJson(const ArchiveNode& node) {
    Json j;
    j["name"] = BytesToCodePoints(node.Name());
    j["index"] = node.Index();
    j["type"] = uint32_t(node.Type());
    // Integer and float nodes are written as numbers only when they hold exactly 4 bytes; other
    // sizes go out as hex so that no byte is lost.
    const bool fourBytes = node.Size() == 4;
    const uint32_t raw = node.Raw32();
    switch (node.Type()) {
        case ValueType::None:
            if (node.Size() != 0) j["hex"] = ToHex(node.Bytes());
            break;
        case ValueType::SignedInt:
            if (fourBytes)
                j["value"] = int32_t(raw);
            else
                j["hex"] = ToHex(node.Bytes());
            break;
        case ValueType::UnsignedInt:
            if (fourBytes)
                j["value"] = raw;
            else
                j["hex"] = ToHex(node.Bytes());
            break;
        case ValueType::Float:
            // Only the canonical NaN is written as "nan", because ValueFromJson turns "nan" back
            // into that pattern. Any other NaN goes to hex to keep its bits.
            if (fourBytes && raw == kCanonicalNaN)
                j["value"] = "nan";
            else if (fourBytes && !std::isnan(std::bit_cast<float>(raw)))
                j["value"] = FloatToJson(raw);
            else
                j["hex"] = ToHex(node.Bytes());
            break;
        // Strings always go out as code points, whatever their length.
        case ValueType::String: j["value"] = BytesToCodePoints(node.Bytes()); break;
        default: j["hex"] = ToHex(node.Bytes()); break;
    }
    Json children = Json::array();
    // Children are written in the tree's order, each converted recursively.
    for (const auto& child : node.Children()) children.push_back(ArchiveNodeToJson(*child));
    j["children"] = std::move(children);
    return j;
}

namespace {

// Returns false so that callers can record the error and return in one statement.
bool Fail(std::string& error, const std::string& path, const std::string& why) {
    error = path + ": " + why;
    return false;
}

bool ValueFromJson(const Json& j, ArchiveNode& node, uint32_t type, const std::string& path, std::string& error) {
    const ValueType vt = ValueType(type);
    // hex takes precedence over value for every type and stores the bytes exactly. The length must
    // fit SetValue's int32_t size.
    if (j.contains("hex")) {
        std::string bytes;
        if (!j["hex"].is_string() || !FromHex(j["hex"].get<std::string>(), bytes))
            return Fail(error, path, "\"hex\" must be a string of hexadecimal byte pairs");
        if (bytes.size() > 0x7FFFFFFF) return Fail(error, path, "value too large");
        node.SetValue(vt, bytes.data(), int32_t(bytes.size()));
        return true;
    }
    // With neither field present, only type None is accepted, and the node's value is reset to
    // empty.
    if (!j.contains("value")) {
        if (vt != ValueType::None) return Fail(error, path, "node of this type needs \"value\" or \"hex\"");
        node.ResetValue(vt, 0);
        return true;
    }
    const Json& v = j["value"];
    uint32_t bits = 0;
    switch (vt) {
        case ValueType::SignedInt:
            if (!v.is_number_integer() || v.get<int64_t>() < INT32_MIN || v.get<int64_t>() > INT32_MAX)
                return Fail(error, path, "type 1 value must be a 32-bit signed integer");
            bits = uint32_t(int32_t(v.get<int64_t>()));
            break;
        case ValueType::UnsignedInt:
            // A negative number is not unsigned, so it fails here, as does anything above
            // UINT32_MAX.
            if (!v.is_number_unsigned() || v.get<uint64_t>() > UINT32_MAX)
                return Fail(error, path, "type 5 value must be a 32-bit unsigned integer");
            bits = uint32_t(v.get<uint64_t>());
            break;
        case ValueType::Float:
            // Any JSON number is accepted and rounded from double to float, so an integer such as
            // 3 gives 3.0f.
            if (v.is_number()) {
                bits = std::bit_cast<uint32_t>(float(v.get<double>()));
            } else if (v == "inf") {
                bits = 0x7F800000u;
            } else if (v == "-inf") {
                bits = 0xFF800000u;
            } else if (v == "nan") {
                bits = kCanonicalNaN;
            } else {
                return Fail(error, path, "type 2 value must be a number, \"inf\", \"-inf\" or \"nan\"");
            }
            break;
        case ValueType::String: {
            std::string bytes;
            if (!v.is_string() || !CodePointsToBytes(v.get<std::string>(), bytes))
                return Fail(error, path, "type 3 value must be a string of code points 0-255");
            if (bytes.size() > 0x7FFFFFFF) return Fail(error, path, "value too large");
            node.SetValue(vt, bytes.data(), int32_t(bytes.size()));
            return true;
        }
        // None and any other type not handled above take no value field.
        default: return Fail(error, path, "this type takes \"hex\", not \"value\"");
    }
    // Integer and float results are stored as 4 little-endian bytes.
    const uint8_t le[4] = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
    node.SetValue(vt, le, 4);
    return true;
}

bool NodeFromJson(const Json& j, ArchiveNode& node, const std::string& path, std::string& error) {
    if (!j.is_object()) return Fail(error, path, "node must be an object");
    uint32_t type = 0;
    // A missing type counts as 0.
    if (j.contains("type")) {
        if (!j["type"].is_number_unsigned() || j["type"].get<uint64_t>() > kMaxValueType)
            return Fail(error, path, "\"type\" must be an integer from 0 to 5");
        type = uint32_t(j["type"].get<uint64_t>());
    }
    // The node's own name and index fields are not read here; the parent reads them for each
    // child, so those fields are ignored on the root.
    if (!ValueFromJson(j, node, type, path, error)) return false;
    if (!j.contains("children")) return true;
    const Json& children = j["children"];
    if (!children.is_array()) return Fail(error, path, "\"children\" must be an array");
    for (size_t i = 0; i < children.size(); ++i) {
        const Json& c = children[i];
        const std::string childPath = path + "/children[" + std::to_string(i) + "]";
        if (!c.is_object() || !c.contains("name") || !c["name"].is_string())
            return Fail(error, childPath, "child needs a string \"name\"");
        std::string name;
        if (!CodePointsToBytes(c["name"].get<std::string>(), name))
            return Fail(error, childPath, "name must hold code points 0-255");
        if (name.size() > 0xFFFF) return Fail(error, childPath, "name longer than 65535 bytes");
        int32_t index = 0;
        if (c.contains("index")) {
            const Json& ij = c["index"];
            if (!ij.is_number_integer() || ij.get<int64_t>() < INT32_MIN || ij.get<int64_t>() > INT32_MAX)
                return Fail(error, childPath, "\"index\" must be a 32-bit integer");
            index = int32_t(ij.get<int64_t>());
        }
        // A duplicate name and index pair is rejected before Child is asked to create the node.
        if (node.Child(name, index, false))
            return Fail(error, childPath, "a sibling with the same name (ignoring case) and index exists");
        // The path grows with each level, such as root/children[0](light)/children[2](lamp), so
        // errors name the exact node. Children added before a failure stay in the tree.
        if (!NodeFromJson(c, *node.Child(name, index, true), childPath + "(" + name + ")", error)) return false;
    }
    return true;
}

}  // namespace

// Builds into the given node. On failure, the values and children already set remain.
bool ArchiveNodeFromJson(const Json& json, ArchiveNode& node, std::string& error) {
    return NodeFromJson(json, node, "root", error);
}
