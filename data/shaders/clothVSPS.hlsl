// "Sdr Render" of Cloth (entries VS, PS): the cloth's current position buffer (vertex t1, records
// of common/cloth.hlsli) drawn through the cloth's 16-bit index buffer into the G-buffer with
// the current material (common/gbuffer_mesh.hlsli); both sides are shaded.
#include "common/cloth_render.hlsli"
