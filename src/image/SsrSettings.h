#pragma once

// The screen-space reflection's parameters, as the SSR operator's inputs give them.
struct SsrSettings {
    float strideZCutoff = 0.001f, zThickness = 0.2f, stride = 1.0f, maxSteps = 200.0f, blurRadius = 8.0f,
          normalBias = 0.29f, depthBias = 0.305f;
    // Every pixel marched linearly at full resolution, as before the half-resolution trace: the
    // baseline its cost and pictures are measured against.
    bool fullResolution = false;
};
