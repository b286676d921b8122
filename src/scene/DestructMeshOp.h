#pragma once
// "DestructMesh": a mesh file cut into solid pieces (see MeshShatter.h) that fly apart with
// "Strength": piece i moves (r3 mod 10 - 5, r2 mod 10 - 5, r1 mod 10 - 5) x Strength along the
// world transform's own axes, r1..r3 the first three values of the classic C generator seeded
// with i. "MeshID" -1 draws every piece, an index one piece unmoved. Drawn without culling.
// "Technique" and "Randomness" choose the cut and are read once, with the file.
#include <memory>
#include <vector>

#include "graph/Operator.h"

class LoadedMeshBuffers;

class DestructMeshOp : public Operator {
public:
    DestructMeshOp();
    class DestructMeshFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
        size_t PieceCount() const { return pieces_.size(); }

    private:
        bool tried_ = false;
        std::vector<std::unique_ptr<LoadedMeshBuffers>> pieces_;
    };
};

// The piece's offset in units of Strength along the world axes: from the C library generator
// (state = state x 214013 + 2531011, value = (state >> 16) & 0x7FFF) seeded with the piece index.
Vector3 DestructPieceDirection(uint32_t piece);
