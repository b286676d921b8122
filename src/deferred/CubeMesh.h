#pragma once
#include <memory>

class Adapter;
class LoadedMeshBuffers;

// The box of edge length 1 centred at the origin (BuildBox of the mesh builder) as device buffers
// with 16-bit indices: with tangents in the 44-byte standard layout, else position, normal and
// texture coordinate (32 bytes).
std::unique_ptr<LoadedMeshBuffers> CreateCubeMesh(Adapter& adapter, bool withTangents);
