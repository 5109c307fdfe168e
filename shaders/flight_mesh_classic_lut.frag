#version 450
// Classic flight meshes and lines: the colour index picks a material's shade ramp in
// the material-colour table (16 shades x 45 materials), the shade picks the palette
// entry, and markings whose rectangle holds the fragment's face-plane point take
// their own colour. Hidden components are discarded.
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

void main()
{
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
            if (all(greaterThanEqual(v_plane, d.rect.xy)) && all(lessThanEqual(v_plane, d.rect.zw)) &&
                d.vertex_count > 0u) {
                color = palette_color(float(d.color_byte & 255u));
            }
        }
    }
    color *= v_component.z;
    color += vec3(0.08 * max(u_frag.tint, 0.0), 0.0, 0.08 * max(-u_frag.tint, 0.0));
    if (v_component.x > 0.5) color = mix(color, vec3(1.0, 0.2, 0.2), 0.35);
    o_color = vec4(color, 1.0);
}
