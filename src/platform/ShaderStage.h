#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

// Pipeline stages in the engine's numbering, which file suffixes, cache keys and stage masks use.
enum ShaderStage : int { kVertexStage = 0, kHullStage, kDomainStage, kGeometryStage, kPixelStage, kComputeStage };
constexpr int kShaderStageCount = 6;

inline constexpr uint32_t StageBit(ShaderStage stage) { return 1u << static_cast<uint32_t>(stage); }

// "vs", "hs", "ds", "gs", "ps", "cs": compile-target prefix and, with a dot, the binary file suffix.
inline constexpr const char* StagePrefix(ShaderStage stage) {
    constexpr const char* kPrefixes[kShaderStageCount] = {"vs", "hs", "ds", "gs", "ps", "cs"};
    return kPrefixes[static_cast<int>(stage)];
}

inline constexpr const char* StageSuffix(ShaderStage stage) {
    constexpr const char* kSuffixes[kShaderStageCount] = {".vs", ".hs", ".ds", ".gs", ".ps", ".cs"};
    return kSuffixes[static_cast<int>(stage)];
}

// Accepts a two-letter stage prefix ("ps") or a full target ("ps_5_0").
inline std::optional<ShaderStage> StageFromPrefix(std::string_view text) {
    if (text.size() < 2) return std::nullopt;
    for (int i = 0; i < kShaderStageCount; ++i) {
        ShaderStage stage = static_cast<ShaderStage>(i);
        if (text.substr(0, 2) == StagePrefix(stage) && (text.size() == 2 || text[2] == '_')) return stage;
    }
    return std::nullopt;
}
