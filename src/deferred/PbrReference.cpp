/*
 * Evaluates the GGX specular model on the CPU: the normal distribution, the height-correlated
 * Smith visibility term, and GGX importance sampling driven by the Hammersley point set.
 * SpecularScaleBias combines these to estimate the split-sum scale and bias on F0 by Monte Carlo
 * over importance-sampled half vectors. SpecularScaleBiasQuadrature gets the same two numbers by a
 * midpoint rule over light directions in double precision, so the two can be compared. Both work
 * in a frame where the normal is +Z and the view vector lies in the XZ plane.
 */
#include "deferred/PbrReference.h"

#include <algorithm>
#include <cmath>

namespace pbr {

float RoughnessToAlpha(float roughness) {
    // The 0.02 floor keeps alpha at 0.0004 or more, so DistributionGGX stays finite at NdotH = 1,
    // where it equals 1/(pi a2) with a2 at least 1.6e-7.
    const float r = std::clamp(roughness, 0.02f, 1.0f);
    return r * r;
}

float DistributionGGX(float NdotH, float alpha) {
    const float a2 = alpha * alpha;
    // d runs from 1 at NdotH = 0 to a2 at NdotH = 1; with alpha = 1 it is 1 everywhere, giving the
    // uniform D = 1/pi.
    const float d = NdotH * NdotH * (a2 - 1.0f) + 1.0f;
    return a2 / std::max(kPi * d * d, 1e-12f);
}

float VisibilitySmithGGXCorrelated(float NdotV, float NdotL, float alpha) {
    const float a2 = alpha * alpha;
    // Each lambda crosses the two cosines; this visibility form already contains the 1/(4 NdotV
    // NdotL) of the microfacet denominator.
    const float lambdaV = NdotL * std::sqrt(NdotV * NdotV * (1.0f - a2) + a2);
    const float lambdaL = NdotV * std::sqrt(NdotL * NdotL * (1.0f - a2) + a2);
    return 0.5f / std::max(lambdaV + lambdaL, 1e-12f);
}

std::array<float, 2> Hammersley(uint32_t i, uint32_t n) {
    uint32_t bits = i;
    // Reverses the 32 bits of i by swapping the 16-bit halves, then single bits, pairs, nibbles
    // and bytes.
    bits = (bits << 16u) | (bits >> 16u);
    bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
    bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
    bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
    bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
    // The reversed bits read as a fraction in [0, 1): i = 1 gives 0.5 and i = 2 gives 0.25, so
    // successive points fill the interval evenly.
    return {float(i) / float(n), float(bits) * 2.3283064365386963e-10f};
}

Vector3 ImportanceSampleGGX(float u, float v, float alpha) {
    const float phi = 2.0f * kPi * u;
    // Inverts the GGX distribution in v: v = 0 gives cosTheta 1 (the normal), and v near 1 tilts
    // towards the horizon; with alpha = 1 it reduces to sqrt(1 - v).
    const float cosTheta = std::sqrt((1.0f - v) / std::max(1.0f + (alpha * alpha - 1.0f) * v, 1e-12f));
    const float sinTheta = std::sqrt(std::max(0.0f, 1.0f - cosTheta * cosTheta));
    return {sinTheta * std::cos(phi), sinTheta * std::sin(phi), cosTheta};
}

namespace {
float SchlickWeight(float cosTheta) {
    // The clamp keeps the factor in [0, 1] for cosines slightly outside [0, 1].
    const float m = std::clamp(1.0f - cosTheta, 0.0f, 1.0f);
    return m * m * m * m * m;
}
}  // namespace

std::array<float, 2> SpecularScaleBias(float NdotV, float roughness, uint32_t sampleCount) {
    const float alpha = RoughnessToAlpha(roughness);
    // The floor keeps V off the tangent plane, where both lambda sums would vanish.
    NdotV = std::max(NdotV, 1e-4f);
    // With an isotropic distribution only the angle to the normal matters, so V is placed in the
    // XZ plane.
    const Vector3 V{std::sqrt(std::max(0.0f, 1.0f - NdotV * NdotV)), 0.0f, NdotV};
    double scale = 0.0, bias = 0.0;
    for (uint32_t i = 0; i < sampleCount; ++i) {
        const auto xi = Hammersley(i, sampleCount);
        const Vector3 H = ImportanceSampleGGX(xi[0], xi[1], alpha);
        const float VdotH = Dot(V, H);
        // Reflects V about H to get the light direction L.
        const Vector3 L = H * (2.0f * VdotH) - V;
        // Samples below the horizon or on the back of the microfacet add nothing, but they still
        // count in the division by sampleCount.
        if (L.z > 0.0f && VdotH > 0.0f) {
            // Divides the integrand D Vis NdotL by the sample pdf D NdotH / (4 VdotH); D cancels,
            // leaving Vis times 4 NdotL VdotH / NdotH.
            const float weight =
                VisibilitySmithGGXCorrelated(NdotV, L.z, alpha) * 4.0f * L.z * VdotH / std::max(H.z, 1e-8f);
            const float fc = SchlickWeight(VdotH);
            scale += (1.0f - fc) * weight;
            bias += fc * weight;
        }
    }
    // The specular reflectance is then F0 times scale plus bias.
    return {float(scale / sampleCount), float(bias / sampleCount)};
}

std::array<float, 2> SpecularScaleBiasQuadrature(float NdotV, float roughness, uint32_t steps) {
    // Recomputes D, visibility and Fresnel inline in double and shares only RoughnessToAlpha with
    // the sampled version, so the two estimates are mostly independent.
    const double alpha = RoughnessToAlpha(roughness);
    const double a2 = alpha * alpha;
    const double nv = std::max(double(NdotV), 1e-4);
    const double vx = std::sqrt(std::max(0.0, 1.0 - nv * nv)), vz = nv;
    // Midpoint rule in (cos theta, phi) of L: the solid angle element is d(cos theta) d(phi).
    double scale = 0.0, bias = 0.0;
    // The grid has steps x steps cells, each of area dc times dphi; for example, steps = 64 gives
    // 4096 evaluations.
    const double dc = 1.0 / steps, dphi = 2.0 * 3.14159265358979323846 / steps;
    for (uint32_t i = 0; i < steps; ++i) {
        const double cosTheta = (i + 0.5) * dc;
        const double sinTheta = std::sqrt(1.0 - cosTheta * cosTheta);
        for (uint32_t j = 0; j < steps; ++j) {
            const double phi = (j + 0.5) * dphi;
            const double lx = sinTheta * std::cos(phi), ly = sinTheta * std::sin(phi), lz = cosTheta;
            // The unnormalised half vector L + V is zero only when L is exactly opposite V, which
            // the check below skips.
            double hx = lx + vx, hy = ly, hz = lz + vz;
            const double hl = std::sqrt(hx * hx + hy * hy + hz * hz);
            if (hl < 1e-12) continue;
            hx /= hl, hy /= hl, hz /= hl;
            // Clamping vh at 0 keeps the Fresnel base 1 - vh at most 1.
            const double nh = hz, vh = std::max(0.0, vx * hx + vz * hz);
            const double d = nh * nh * (a2 - 1.0) + 1.0;
            const double D = a2 / (3.14159265358979323846 * d * d);
            const double lambdaV = lz * std::sqrt(nv * nv * (1.0 - a2) + a2);
            const double lambdaL = nv * std::sqrt(lz * lz * (1.0 - a2) + a2);
            const double vis = 0.5 / (lambdaV + lambdaL);
            const double m = 1.0 - vh;
            const double fc = m * m * m * m * m;
            // The integrand times the cell's solid angle, with no pdf, unlike the sampled
            // estimate.
            const double f = D * vis * lz * dc * dphi;
            scale += (1.0 - fc) * f;
            bias += fc * f;
        }
    }
    // The sums are already integrals, so there is no division by the cell count.
    return {float(scale), float(bias)};
}

}  // namespace pbr
