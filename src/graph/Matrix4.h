/*
 * A 4x4 float matrix that starts as all zeros, with an identity factory, a product, a transpose
 * and bytewise equality.
 */
#pragma once
#include <cstring>

// 4x4 float matrix, row-vector convention (v' = v * M), left-handed, +Y up.
struct Matrix4 {
    float m[4][4] = {};

    static Matrix4 Identity() {
        Matrix4 r;
        for (int i = 0; i < 4; ++i) r.m[i][i] = 1.0f;
        return r;
    }
    // Row-vector product: A * B applies A to a vector first, then B.
    Matrix4 operator*(const Matrix4& b) const {
        Matrix4 r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                float s = 0.0f;
                for (int k = 0; k < 4; ++k) s += m[i][k] * b.m[k][j];
                r.m[i][j] = s;
            }
        return r;
    }
    Matrix4 Transposed() const {
        Matrix4 r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) r.m[i][j] = m[j][i];
        return r;
    }
    // Compares bytes, so 0.0f and -0.0f differ.
    bool operator==(const Matrix4& b) const { return std::memcmp(m, b.m, sizeof m) == 0; }
};
