#version 450
#include "scene_ssao_blur_common.glsl"
void main() { o_visibility = blur(3); }
