#version 450
// Rounded rectangles of the 2D draw list: one instance per rectangle, four strip
// vertices covering it; the fragment stage receives the instance flat.

struct RRectInstance {
    vec4 rect;    // x, y, width, height
    vec4 params;  // corner radius, border width, bevel width, edge softness
    vec4 fill_top;
    vec4 fill_bottom;
    vec4 border_color;
    vec4 bevel_highlight;
    vec4 bevel_shadow;
};

layout(std430, set = 0, binding = 0) readonly buffer RRects { RRectInstance rrects[]; };

layout(set = 1, binding = 0) uniform Batch {
    vec2 inv_size2;
    float rgb_scale;
    uint first_instance;
};

layout(location = 0) out vec2 v_pixel;
layout(location = 1) flat out vec4 v_rect;
layout(location = 2) flat out vec4 v_params;
layout(location = 3) flat out vec4 v_fill_top;
layout(location = 4) flat out vec4 v_fill_bottom;
layout(location = 5) flat out vec4 v_border;
layout(location = 6) flat out vec4 v_highlight;
layout(location = 7) flat out vec4 v_shadow;

vec4 scaled(vec4 c) { return vec4(c.rgb * rgb_scale, c.a); }

void main()
{
    RRectInstance r = rrects[first_instance + uint(gl_InstanceIndex)];
    int corner = gl_VertexIndex & 3;
    vec2 p = r.rect.xy + vec2(float(corner & 1) * r.rect.z, float(corner >> 1) * r.rect.w);
    gl_Position = vec4(p.x * inv_size2.x - 1.0, 1.0 - p.y * inv_size2.y, 0.0, 1.0);
    v_pixel = p;
    v_rect = r.rect;
    v_params = r.params;
    v_fill_top = scaled(r.fill_top);
    v_fill_bottom = scaled(r.fill_bottom);
    v_border = scaled(r.border_color);
    v_highlight = scaled(r.bevel_highlight);
    v_shadow = scaled(r.bevel_shadow);
}
