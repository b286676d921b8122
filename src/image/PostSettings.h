#pragma once

// The settings of each post-process pass: an operator fills one from its properties every
// evaluation and hands it to the pass's run. Defaults are the operators' neutral values.

struct DofSettings { float focalLength = 0.45f, focalPlane = 1.0f, aperture = 0.075f; };
struct ToneMappingSettings { float exposure = 1.0f, sharpen = 0.0f; };
// The far plane and field of view come from the camera of the run.
struct SsaoSettings {
    float radius = 0.2f, fadeEnd = 8.0f, fadeStart = 0.3f, power = 1.0f, surfaceEpsilon = 0.08f;
    // Every pass at full resolution: the benchmark's baseline and the tests' reference.
    bool fullResolution = false;
};
struct BloomSettings { float extractThreshold = 0.25f, radiusX = 50.0f, radiusY = 50.0f, intensity = 1.0f; };
struct FeedbackSettings {
    float previousFrameInfluence = 0.1f, currentFrameIntensity = 1.2f;
    float noiseStrength = 0.0f, noiseFrequency = 0.0f, noisePhase = 0.0f;
};
struct GrainSettings { float strength = 16.0f, fadeIn = 0.0f, contrast = 0.0f, contrastStr = 0.0f; };
struct RadialBlurSettings { float intensity = 2.0f, radius = 25.0f, center[3] = {}; };
struct MotionBlurSettings { float strength = 10.0f, alpha = 1.0f; };
struct InvertSettings { float intensity = 1.0f, useMaskImage = 0.0f; };
struct ColorCorrectionSettings {
    float preAdd[3] = {}, mul[3] = {1, 1, 1}, pow[3] = {1, 1, 1}, postAdd[3] = {}, postMul[3] = {1, 1, 1};
    float min[3] = {}, max[3] = {1, 1, 1};
    float saturation = 1.0f, preview = 0.0f;
};
struct SplitToningSettings {
    float hi[3] = {1, 1, 1}, hiInfluence = 1.0f, balance = 0.5f, lo[3] = {}, loInfluence = 1.0f;
};
struct CCColorSettings { float colors[8][3] = {}; };  // red .. magenta: hue, saturation, luminance
struct CCHslSettings { float hsl[3] = {}; };
struct CCToneSettings { float exposure = 0, contrast = 0, highlights = 0, shadows = 0, whites = 0, blacks = 0; };
