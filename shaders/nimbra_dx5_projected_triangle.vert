#version 450
// Replayed Direct3D triangles: pre-transformed vertices in render-target pixels (sx,
// sy), depth sz in 0..1 and rhw = 1 / w. The segment viewport (x, y, width, height)
// places the pixels in clip space; Direct3D puts pixel centres on whole coordinates,
// so half a pixel is added. Scaling by w = 1 / rhw makes the colour and texture
// coordinates interpolate in perspective; an rhw of 0 or less draws without it.
layout(location = 0) in vec4 a_position; // sx, sy, sz, rhw
layout(location = 1) in vec4 a_color;    // red, green, blue, alpha
layout(location = 2) in vec2 a_uv;

layout(set = 1, binding = 0) uniform Segment {
    vec4 viewport; // x, y, width, height
    vec4 unused;   // 1, 0, 0, 0
} u_segment;

layout(location = 0) out vec4 v_color;
layout(location = 1) out vec2 v_uv;

void main()
{
    vec2 size = max(u_segment.viewport.zw, vec2(1.0));
    vec2 pixel = a_position.xy + 0.5 - u_segment.viewport.xy;
    vec2 ndc = vec2(pixel.x / size.x * 2.0 - 1.0, 1.0 - pixel.y / size.y * 2.0);
    float w = a_position.w > 0.0 ? 1.0 / a_position.w : 1.0;
    gl_Position = vec4(ndc * w, clamp(a_position.z, 0.0, 1.0) * w, w);
    v_color = a_color;
    v_uv = a_uv;
}
