#version 450
#extension GL_KHR_shader_subgroup_ballot : require
// Clustered point lights: one group per cluster (x tile, y tile, depth slice). It
// tests the cluster-list lights against the cluster's view-space box and appends
// the hits in list order, keeping the first 32. Header: number of lights listed (at
// most 32) and the first word of the cluster's list in the index buffer.
//
// The group's eight invocations test eight lights at a time and place their hits
// by a ballot within their subgroup, without shared memory or barriers; where the
// group spans several subgroups, its first invocation walks the list alone.
layout(local_size_x = 8, local_size_y = 1, local_size_z = 1) in;

struct ClusterLight {
    vec4 position_radius; // view space
    uint index;
    float luminance;
    uint zero0;
    uint zero1;
};

layout(std430, set = 0, binding = 0) readonly buffer Lights { ClusterLight lights[]; };
layout(std430, set = 1, binding = 0) writeonly buffer Headers { uvec2 headers[]; };
layout(std430, set = 1, binding = 1) writeonly buffer Indices { uint indices[]; };

layout(set = 2, binding = 0) uniform Params {
    vec3 eye;
    float near_distance;
    vec3 forward;
    float slice_scale;
    float tan_x;
    float tan_y;
    float offset_x;
    float offset_y;
    ivec4 viewport;
    uvec2 tiles;
    uint slices;
    uint light_total;
    float min_distance;
    float contribution_cap;
    uint tile_size;
    uint flags;
    uvec4 direct;
};

const uint kSlots = 32u;

// The view-space depth where slice k begins.
float slice_depth(uint k) { return near_distance * exp2(float(k) / slice_scale); }

void main()
{
    uvec3 c = gl_WorkGroupID;
    uint cluster = (c.z * tiles.y + c.y) * tiles.x + c.x;

    // Tile bounds in pixels of the render viewport, then as x/z and y/z slopes.
    float vw = float(viewport.z), vh = float(viewport.w);
    float px0 = float(c.x * tile_size), px1 = min(float((c.x + 1u) * tile_size), vw);
    float py0 = float(c.y * tile_size), py1 = min(float((c.y + 1u) * tile_size), vh);
    float sx0 = (px0 / vw * 2.0 - 1.0 - offset_x) * tan_x;
    float sx1 = (px1 / vw * 2.0 - 1.0 - offset_x) * tan_x;
    float sy0 = (offset_y - (1.0 - py0 / vh * 2.0)) * tan_y;
    float sy1 = (offset_y - (1.0 - py1 / vh * 2.0)) * tan_y;
    float z0 = slice_depth(c.z), z1 = slice_depth(c.z + 1u);
    vec3 lo = vec3(min(min(sx0 * z0, sx0 * z1), min(sx1 * z0, sx1 * z1)),
                   min(min(sy0 * z0, sy0 * z1), min(sy1 * z0, sy1 * z1)), z0);
    vec3 hi = vec3(max(max(sx0 * z0, sx0 * z1), max(sx1 * z0, sx1 * z1)),
                   max(max(sy0 * z0, sy0 * z1), max(sy1 * z0, sy1 * z1)), z1);

    uint count = flags >> 16;
    uint n = 0u;
    if (gl_NumSubgroups == 1u) {
        // This invocation's place among the group's, in subgroup order: it tests
        // lights base + rank, and its hit lands after the hits of lower ranks.
        uvec4 all_lanes = subgroupBallot(true);
        uint lanes = subgroupBallotBitCount(all_lanes);
        uint rank = subgroupBallotExclusiveBitCount(all_lanes);
        for (uint base = 0u; base < count && n < kSlots; base += lanes) {
            uint i = base + rank;
            bool hit = false;
            if (i < count) {
                vec4 l = lights[i].position_radius;
                vec3 d = clamp(l.xyz, lo, hi) - l.xyz;
                hit = dot(d, d) <= l.w * l.w;
            }
            uvec4 hits = subgroupBallot(hit);
            uint slot = n + subgroupBallotExclusiveBitCount(hits);
            if (hit && slot < kSlots) indices[cluster * kSlots + slot] = lights[i].index;
            n += subgroupBallotBitCount(hits);
        }
        n = min(n, kSlots);
        if (rank == 0u) headers[cluster] = uvec2(n, cluster * kSlots);
    } else if (gl_LocalInvocationIndex == 0u) {
        for (uint i = 0u; i < count && n < kSlots; ++i) {
            vec4 l = lights[i].position_radius;
            vec3 d = clamp(l.xyz, lo, hi) - l.xyz;
            if (dot(d, d) <= l.w * l.w) {
                indices[cluster * kSlots + n] = lights[i].index;
                ++n;
            }
        }
        headers[cluster] = uvec2(n, cluster * kSlots);
    }
}
