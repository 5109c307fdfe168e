#version 450
// PBR forward alpha-masked surfaces: texels below the material's cutoff are dropped.
#include "scene_pbr_lighting.glsl"

void main()
{
    Surface s = surface();
    if (s.base.a < s.cutoff) discard;
    o_color = vec4(shade(s, true).rgb, 1.0);
}
