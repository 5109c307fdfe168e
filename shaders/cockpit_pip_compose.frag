#version 450
// The target display through its CRT mask: the picture weighted by the mask's alpha,
// written premultiplied (blended ONE, ONE_MINUS_SRC_ALPHA).

layout(set = 2, binding = 0) uniform sampler2D u_picture;
layout(set = 2, binding = 1) uniform sampler2D u_mask;

layout(location = 0) in vec2 v_picture_uv;
layout(location = 1) in vec2 v_mask_uv;

layout(location = 0) out vec4 o_color;

void main()
{
    float coverage = texture(u_mask, v_mask_uv).a;
    o_color = vec4(texture(u_picture, v_picture_uv).rgb * coverage, coverage);
}
