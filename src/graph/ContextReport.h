#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/Matrix4.h"

struct RenderContext;

// Writes one compact JSON text. Floats are written as the shortest text that reads back to the
// same bits; non-finite ones as null.
class JsonWriter {
public:
    JsonWriter& Key(std::string_view key);
    JsonWriter& Number(float value);
    JsonWriter& Integer(int64_t value);
    JsonWriter& String(std::string_view text);
    JsonWriter& Null();
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    JsonWriter& Floats(const float* values, size_t count);
    JsonWriter& Vector(const Vector3& v) { return Floats(&v.x, 3); }
    // Row by row, 16 numbers.
    JsonWriter& Matrix(const Matrix4& m) { return Floats(&m.m[0][0], 16); }

    const std::string& Text() const { return out_; }

private:
    void Separate();

    std::string out_;
    bool needComma_ = false;
};

// Describes what evaluation left in one part of the render context or the frame lists, as keys
// of the enclosing object. The subsystem owning a part registers its section; sections are
// written in ascending order (camera 100, world transforms 200, attractors 300, colliders 400;
// the lists of later subsystems follow).
using ContextSection = void (*)(const RenderContext& ctx, JsonWriter& out);
void RegisterContextSection(int order, ContextSection section);
// Writes every registered section into the object out has open.
void WriteContextSections(const RenderContext& ctx, JsonWriter& out);
