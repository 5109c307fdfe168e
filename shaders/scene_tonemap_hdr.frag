#version 450
#extension GL_GOOGLE_include_directive : require
// Present pass for HDR output: the operator maps the scene onto 0..headroom (the
// display's peak relative to SDR white) instead of 0..1, in extended linear light.
#include "scene_tonemap_common.glsl"

void main()
{
    float headroom = max(u.hdr_headroom, 1.0);
    vec3 c = tonemap(scene_linear() / headroom) * headroom;
    o_color = vec4(c, 1.0) * u.tint * vec4(vec3(u.output_rgb_scale), 1.0);
}
