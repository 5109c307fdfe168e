#version 450
// The low-quality blur: fewer taps.
#include "scene_ssao_blur_common.glsl"
void main() { o_visibility = blur(1); }
