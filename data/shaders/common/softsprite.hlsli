// Soft sprites: what a sprite drawn into the G-buffer reads of the surfaces already there, and how
// much of it shows in front of them. Pixel t5 and t6 hold copies of the G-buffer's normal (with
// the view depth) and emissive targets taken before the sprites were drawn (the pass writes the
// targets themselves). Expects common/gbuffer.hlsli.
#ifndef QUOLM_SOFTSPRITE_HLSLI
#define QUOLM_SOFTSPRITE_HLSLI

Texture2D gSceneNormal   : register(t5);
Texture2D gSceneEmissive : register(t6);
SamplerState gSceneNormalSampler   : register(s5);
SamplerState gSceneEmissiveSampler : register(s6);

float2 SceneBehindUV(float4 pixelPosition)
{
    float width, height;
    gSceneNormal.GetDimensions(width, height);
    return pixelPosition.xy / float2(width, height);
}

float4 SceneNormalBehind(float4 pixelPosition)
{
    return gSceneNormal.SampleLevel(gSceneNormalSampler, SceneBehindUV(pixelPosition), 0.0);
}

float4 SceneEmissiveBehind(float4 pixelPosition)
{
    return gSceneEmissive.SampleLevel(gSceneEmissiveSampler, SceneBehindUV(pixelPosition), 0.0);
}

// How much of a sprite shows in front of the surface already drawn at its pixel: a sprite stands
// for a ball of its half size, so it fades in over that distance in front of the surface instead
// of being cut along the line where its flat square meets it. 1 where nothing is drawn behind.
float SpriteSoftness(float spriteDepth, float4 sceneNormal, float fadeDistance)
{
    if (GBufferIsEmpty(sceneNormal)) return 1.0;
    return saturate((ReadGBufferViewDepth(sceneNormal) - spriteDepth) / max(fadeDistance, 1e-4));
}

#endif
