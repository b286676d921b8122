#pragma once
// Cuts a closed mesh into solid pieces for "DestructMesh". The volume's grid cells are grouped
// into pieces; each piece gets the mesh surface inside its cells and closed cut faces where its
// cells meet another piece's (the part of each shared cell face that lies inside the mesh, found
// from the mesh's cross-section in that plane by the even-odd rule). Drawn together the pieces
// are the whole mesh; apart, each looks solid.
#include <cstdint>
#include <vector>

#include "device/assets/BreakableMeshLoader.h"
#include "device/assets/MeshVertex.h"

// Unindexed triangles of one piece, in the volume's own space (its node matrix not applied).
using ShatterPiece = std::vector<MeshVertex>;

// technique 0 "Planes": blocks of cells separated by grid planes, each block boundary shifted by
// up to randomness x half a block (brick-like, so faces do not all line up); 1 "Spheres": cells
// go to the nearest of one seed per block, each seed moved by up to randomness x half a block.
// About four blocks along the longest axis. The same input always gives the same pieces.
std::vector<ShatterPiece> ShatterVolume(const BreakableMeshVolume& volume, uint32_t technique, float randomness);

// Signed volume enclosed by unindexed triangles (front faces outward): positive for a closed piece.
double EnclosedVolume(const std::vector<MeshVertex>& triangles);
