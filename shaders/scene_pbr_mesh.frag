#version 450
// PBR forward opaque and transparent surfaces (see scene_pbr_lighting.glsl).
#include "scene_pbr_lighting.glsl"

void main()
{
    Surface s = surface();
    o_color = shade(s, true);
}
