/*
 * Builds compact JSON text incrementally and keeps an ordered registry of functions that each
 * describe part of a render context. The writer tracks one flag: value and opener calls consult it
 * through Separate, while keys and openers clear it, so commas appear only between siblings.
 * Sections live in a function-local static list sorted by order, seeded with the camera and world
 * writers, and are written in that order into an object the caller has open.
 */
#include "graph/ContextReport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "graph/RenderContext.h"

void JsonWriter::Separate() {
    if (needComma_) out_ += ',';
    needComma_ = true;
}

// Clearing the flag puts the following value directly after the colon, with no comma.
JsonWriter& JsonWriter::Key(std::string_view key) {
    String(key);
    out_ += ':';
    needComma_ = false;
    return *this;
}

JsonWriter& JsonWriter::Number(float value) {
    if (!std::isfinite(value)) return Null();
    Separate();
    char buffer[32];
    // With no format argument, std::to_chars produces the round-trip shortest form, which for a
    // float is far shorter than the 32-character buffer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr);
    return *this;
}

JsonWriter& JsonWriter::Integer(int64_t value) {
    Separate();
    out_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) {
    Separate();
    out_ += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out_ += '\\';
            out_ += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
            out_ += escape;
        } else {
            out_ += c;
        }
    }
    out_ += '"';
    return *this;
}

JsonWriter& JsonWriter::Null() {
    Separate();
    out_ += "null";
    return *this;
}

JsonWriter& JsonWriter::BeginObject() {
    Separate();
    out_ += '{';
    needComma_ = false;
    return *this;
}

// Closers skip Separate. Setting the flag makes the next sibling get a comma.
JsonWriter& JsonWriter::EndObject() {
    out_ += '}';
    needComma_ = true;
    return *this;
}

JsonWriter& JsonWriter::BeginArray() {
    Separate();
    out_ += '[';
    needComma_ = false;
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    out_ += ']';
    needComma_ = true;
    return *this;
}

JsonWriter& JsonWriter::Floats(const float* values, size_t count) {
    BeginArray();
    for (size_t i = 0; i < count; ++i) Number(values[i]);
    return EndArray();
}

namespace {

void WriteCamera(const RenderContext& ctx, JsonWriter& out) {
    const CameraBlock& c = ctx.camera;
    out.Key("camera").BeginObject();
    out.Key("matrix").Matrix(c.camera);
    out.Key("previous").Matrix(c.previousCamera);
    out.Key("projection").Matrix(c.projection);
    out.Key("near").Number(c.nearDistance);
    out.Key("far").Number(c.farDistance);
    out.Key("fov").Number(c.fieldOfView);
    out.EndObject();
}

void WriteWorld(const RenderContext& ctx, JsonWriter& out) {
    out.Key("world").Matrix(ctx.worldTransform);
    out.Key("previousWorld").Matrix(ctx.previousWorldTransform);
}

std::vector<std::pair<int, ContextSection>>& Sections() {
    // A function-local static is built on first use. Registrations made from other files' static
    // initialisers therefore find the list ready, whatever order the files initialise in.
    static std::vector<std::pair<int, ContextSection>> sections = {{100, &WriteCamera}, {200, &WriteWorld}};
    return sections;
}

}  // namespace

void RegisterContextSection(int order, ContextSection section) {
    auto& sections = Sections();
    // Stable for equal orders, so registration order breaks ties.
    const auto at = std::upper_bound(sections.begin(), sections.end(), order,
                                     [](int o, const auto& entry) { return o < entry.first; });
    // With 100 and 200 present, order 150 goes between them, and a second 200 goes after the
    // existing one.
    sections.insert(at, {order, section});
}

void WriteContextSections(const RenderContext& ctx, JsonWriter& out) {
    // Sections only add keys, so the caller must have begun an object and must end it afterwards.
    for (const auto& [order, section] : Sections()) section(ctx, out);
}
