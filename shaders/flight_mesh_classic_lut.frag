#version 450
// Classic flight meshes and lines: the colour index picks a material's shade ramp in
// the material-colour table (16 shades x 45 materials), the shade picks the palette
// entry, and markings that cover the fragment's face-plane point (polygons, and
// segments of their width) take their own colour. Hidden components are discarded.
layout(set = 2, binding = 0) uniform sampler2D u_materials;  // R8, 16 x 45 palette indices
layout(set = 2, binding = 1) uniform sampler2D u_palette;    // 256 x 1

// 32 bytes per marking: first vertex, vertex count, colour byte, colour and width,
// rectangle min s, min t, max s, max t.
struct DecalRecord {
    uint first_vertex;
    uint vertex_count;
    uint color_byte;
    uint color_and_width;
    vec4 rect;
};
layout(std430, set = 2, binding = 2) readonly buffer DecalRecords {
    DecalRecord decals[];
};
layout(std430, set = 2, binding = 3) readonly buffer DecalVertices {
    vec2 decal_vertices[];
};

layout(set = 3, binding = 0) uniform ClassicFragment {
    float tint;        // -1, 0 or +1
    float pixel_scale;
    float floor_multiplier;
    float pad0;
} u_frag;

layout(location = 0) flat in float v_color_index;
layout(location = 1) in float v_shade;
layout(location = 2) in vec2 v_plane;
layout(location = 3) flat in vec2 v_decals;
layout(location = 4) flat in vec4 v_component;  // highlight, markings, emissive, visibility

layout(location = 0) out vec4 o_color;

vec3 palette_color(float index)
{
    return texelFetch(u_palette, ivec2(clamp(int(round(index)), 0, 255), 0), 0).rgb;
}

// Whether a marking covers the face-plane point: a polygon by the even-odd rule, a
// segment within half its width (4 plane units per width step, at least a pixel).
bool decal_covers(DecalRecord d, vec2 p, float pixel)
{
    uint n = min(d.vertex_count, 16u);
    if (n == 2u) {
        float half_width = max(2.0 * float((d.color_and_width >> 8) & 255u), pixel);
        if (any(lessThan(p, d.rect.xy - half_width)) || any(greaterThan(p, d.rect.zw + half_width))) return false;
        vec2 a = decal_vertices[d.first_vertex];
        vec2 ab = decal_vertices[d.first_vertex + 1u] - a;
        float t = clamp(dot(p - a, ab) / max(dot(ab, ab), 1e-12), 0.0, 1.0);
        return distance(p, a + t * ab) <= half_width;
    }
    if (n < 3u || any(lessThan(p, d.rect.xy)) || any(greaterThan(p, d.rect.zw))) return false;
    bool inside = false;
    vec2 b = decal_vertices[d.first_vertex + n - 1u];
    for (uint i = 0u; i < n; ++i) {
        vec2 a = decal_vertices[d.first_vertex + i];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
        b = a;
    }
    return inside;
}

void main()
{
    // Taken before any discard, while every fragment of the quad still runs.
    float pixel = max(fwidth(v_plane.x), fwidth(v_plane.y));
    if (v_component.w < 0.5) discard;
    int material = clamp(int(round(v_color_index)), 0, 44);
    int shade = clamp(int(v_shade * 8.0), 0, 15);
    float index = texelFetch(u_materials, ivec2(shade, material), 0).r * 255.0;
    vec3 color = palette_color(index);
    if (v_component.y > 0.5) {
        uint first = uint(v_decals.x);
        uint count = uint(v_decals.y);
        for (uint i = 0u; i < count && i < 64u; ++i) {
            DecalRecord d = decals[first + i];
            if (decal_covers(d, v_plane, pixel)) color = palette_color(float(d.color_byte & 255u));
        }
    }
    color *= v_component.z;
    color += vec3(0.08 * max(u_frag.tint, 0.0), 0.0, 0.08 * max(-u_frag.tint, 0.0));
    if (v_component.x > 0.5) color = mix(color, vec3(1.0, 0.2, 0.2), 0.35);
    o_color = vec4(color, 1.0);
}
