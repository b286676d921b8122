#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "document/ArchiveNode.h"

// Lossless JSON form of an archive tree, for inspecting and hand-editing project files.
// Each node: {"name", "index", "type", "value" | "hex", "children"}. Integers are JSON integers,
// floats JSON numbers that read back to the same bits ("inf", "-inf", "nan" for the non-finite
// ones), strings map each byte to the code point of the same number; anything else is hex.
nlohmann::ordered_json ArchiveNodeToJson(const ArchiveNode& node);
// Fills node (its value and children) from the JSON form; false with a reason naming the path.
bool ArchiveNodeFromJson(const nlohmann::ordered_json& json, ArchiveNode& node, std::string& error);
