#pragma once
#include <cstdint>
#include <string>

#include "graph/PropertyTypes.h"

class ArchiveCursor;
struct RenderContext;

// A value held by a property; floats and texts meet evaluation through the context's registers.
class IValue {
public:
    explicit IValue(PropertyType type) : valueType(type) {}
    virtual ~IValue() = default;
    virtual void WriteTo(RenderContext& ctx) = 0;
    virtual void ReadFrom(RenderContext& ctx) = 0;
    virtual void Exchange(const char* name, const ArchiveCursor& cursor) = 0;

    PropertyType valueType;
};

template <typename T>
struct Value {
    T value{};
};

class Float : public Value<float>, public IValue {
public:
    explicit Float(float v = 0.0f) : IValue(PropertyType::Float) { value = v; }
    void WriteTo(RenderContext& ctx) override;
    void ReadFrom(RenderContext& ctx) override;
    void Exchange(const char* name, const ArchiveCursor& cursor) override;
};

class Text : public Value<std::string>, public IValue {
public:
    explicit Text(std::string v = {}) : IValue(PropertyType::Text) { value = std::move(v); }
    void WriteTo(RenderContext& ctx) override;
    void ReadFrom(RenderContext& ctx) override;
    void Exchange(const char* name, const ArchiveCursor& cursor) override;
};

// Scenes, images and generic links are produced as side effects on the render context; their
// values are empty type tags.
class TagValue : public IValue {
public:
    using IValue::IValue;
    void WriteTo(RenderContext&) override {}
    void ReadFrom(RenderContext&) override {}
    void Exchange(const char*, const ArchiveCursor&) override {}
};

class Scene : public TagValue {
public:
    Scene() : TagValue(PropertyType::Scene) {}
};
class Image : public TagValue {
public:
    Image() : TagValue(PropertyType::Image) {}
};
class Generic : public TagValue {
public:
    Generic() : TagValue(PropertyType::Generic) {}
};
