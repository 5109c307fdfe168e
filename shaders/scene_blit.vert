#version 450
// Sprites of the 2D draw list: one instance per sprite, four strip vertices
// spanning the destination rectangle, the top corners shifted by the top-edge
// offsets. A perspective ratio (bottom width / top width) makes the texture
// coordinates perspective-correct across such a trapezoid.

struct SpriteInstance {
    vec4 dest;       // x, y, width, height (pixels)
    vec4 uv;         // left u, top v, right u, bottom v
    vec4 tint;       // premultiplied RGBA
    vec4 add;        // premultiplied RGBA
    vec4 top_ratio;  // top-left x offset, top-right x offset, ratio, 0
};

layout(std430, set = 0, binding = 0) readonly buffer Sprites { SpriteInstance sprites[]; };

layout(set = 1, binding = 0) uniform Batch {
    vec2 inv_size2;      // 2 / width, 2 / height
    float rgb_scale;
    uint first_instance;
};

layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_tint;
layout(location = 2) out vec4 v_add;

void main()
{
    SpriteInstance s = sprites[first_instance + uint(gl_InstanceIndex)];
    // Strip order: top-left, top-right, bottom-left, bottom-right.
    int corner = gl_VertexIndex & 3;
    float right = float(corner & 1);
    float bottom = float(corner >> 1);
    vec2 p = s.dest.xy + vec2(right * s.dest.z, bottom * s.dest.w);
    if (bottom == 0.0) p.x += (right == 0.0) ? s.top_ratio.x : s.top_ratio.y;
    vec2 clip = vec2(p.x * inv_size2.x - 1.0, 1.0 - p.y * inv_size2.y);

    // The wider edge is the nearer one: its clip w shrinks in proportion, which
    // makes the rasteriser interpolate the texture coordinates in perspective.
    float ratio = s.top_ratio.z;
    float w = (ratio > 0.0 && bottom != 0.0) ? 1.0 / ratio : 1.0;
    gl_Position = vec4(clip * w, 0.0, w);

    v_uv = vec2(mix(s.uv.x, s.uv.z, right), mix(s.uv.y, s.uv.w, bottom));
    v_tint = vec4(s.tint.rgb * rgb_scale, s.tint.a);
    v_add = vec4(s.add.rgb * rgb_scale, s.add.a);
}
