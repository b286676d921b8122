#pragma once
#include <cstdint>

enum class PropertyType : int32_t { Float = 0, Scene = 1, Image = 2, Text = 3, Generic = 4 };

namespace PropertyFlags {
constexpr int32_t TexturePath = 1;
constexpr int32_t ShaderPath = 2;
constexpr int32_t MeshPath = 4;
constexpr int32_t MultipleConnections = 8;
constexpr int32_t Toggle = 16;
constexpr int32_t Choice = 32;
constexpr int32_t Integer = 64;
constexpr int32_t FilePath = 128;
constexpr int32_t EntryPoint = 512;
}  // namespace PropertyFlags

enum class OperatorCategory : int32_t { Render = 0, Geometry = 1, Image = 2, Value = 3, Group = 4 };

namespace OperatorFlags {
// The only flag with an effect: the timeline evaluates such operators every frame.
constexpr uint32_t AlwaysEvaluate = 0x10;
constexpr uint32_t FinalOutputFlags = 0x1E;
constexpr uint32_t FinalInputFlags = 0x0C;
constexpr uint32_t SlotInFlags = 0x12;
}  // namespace OperatorFlags
