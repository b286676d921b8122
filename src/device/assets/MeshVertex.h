#pragma once
// The 44-byte vertex of the Adapter's standard layout: position, normal, tangent, texture coordinate 0.
struct MeshVertex {
    float position[3];
    float normal[3];
    float tangent[3];
    float texCoord[2];
};
static_assert(sizeof(MeshVertex) == 44, "the standard layout's stride is 44 bytes");
