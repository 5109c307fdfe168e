#version 450
// Motion blur tile maximum: one group of 8 x 8 threads per tile finds the longest
// velocity (in output pixels) of the tile's pixels.
layout(local_size_x = 8, local_size_y = 8) in;

layout(set = 0, binding = 0) uniform sampler2D u_velocity;
layout(set = 1, binding = 0, rg16f) uniform writeonly image2D u_tile;
layout(set = 2, binding = 0) uniform Params {
    int output_width;
    int output_height;
    int tile_size;
    int pad;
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
            vec2 v = textureLod(u_velocity, (vec2(p) + 0.5) / size, 0.0).rg;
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
