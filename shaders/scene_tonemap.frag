#version 450
#extension GL_GOOGLE_include_directive : require
// Present pass for SDR output: scene colour plus bloom, tonemapped to linear 0..1,
// times the tint and the pass's output scale.
#include "scene_tonemap_common.glsl"

void main()
{
    vec3 c = tonemap(scene_linear());
    o_color = vec4(c, 1.0) * u.tint * vec4(vec3(u.output_rgb_scale), 1.0);
}
