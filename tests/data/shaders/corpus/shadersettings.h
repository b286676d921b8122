// Settings shared by the post and shadow passes (also included by the C++ side).
#ifndef SHADER_SETTINGS_H
#define SHADER_SETTINGS_H

#define BLUR_RADIUS 4
#define SHADOW_CASCADES 4
#define SSAO_KERNEL 16
#define HISTOGRAM_BINS 64

#endif
