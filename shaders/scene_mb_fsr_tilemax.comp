#version 450
// Tile maximum straight from the upscaler's retained dilated motion vectors (render
// size): each output pixel of the tile reads the vector of its render pixel.
layout(local_size_x = 8, local_size_y = 8) in;

layout(set = 0, binding = 0, rg16f) uniform readonly image2D u_vectors;
layout(set = 1, binding = 0, rg16f) uniform writeonly image2D u_tile;
layout(set = 2, binding = 0) uniform Params {
    int render_width;
    int render_height;
    int output_width;
    int output_height;
    int tile_size;
    int pad0, pad1, pad2;
} u;

shared vec3 s_best[64];

void main()
{
    vec2 size = vec2(u.output_width, u.output_height);
    ivec2 origin = ivec2(gl_WorkGroupID.xy) * u.tile_size;
    vec3 best = vec3(0.0);
    for (int y = int(gl_LocalInvocationID.y); y < u.tile_size; y += 8) {
        for (int x = int(gl_LocalInvocationID.x); x < u.tile_size; x += 8) {
            ivec2 p = origin + ivec2(x, y);
            if (p.x >= u.output_width || p.y >= u.output_height) continue;
            ivec2 r = min(p * ivec2(u.render_width, u.render_height) / ivec2(u.output_width, u.output_height),
                          ivec2(u.render_width - 1, u.render_height - 1));
            vec2 v = -imageLoad(u_vectors, r).rg;
            float len = length(v * size);
            if (len > best.z) best = vec3(v, len);
        }
    }
    uint i = gl_LocalInvocationIndex;
    s_best[i] = best;
    barrier();
    for (uint half_count = 32u; half_count > 0u; half_count >>= 1u) {
        if (i < half_count && s_best[i + half_count].z > s_best[i].z) s_best[i] = s_best[i + half_count];
        barrier();
    }
    if (i == 0u) imageStore(u_tile, ivec2(gl_WorkGroupID.xy), vec4(s_best[0].xy, 0.0, 0.0));
}
