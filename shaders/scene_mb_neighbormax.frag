#version 450
// Motion blur neighbour maximum: the longest tile velocity among the 3 x 3 tiles
// around each tile.
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_velocity;
layout(set = 2, binding = 0) uniform sampler2D u_tile;
layout(set = 3, binding = 0) uniform Params {
    vec2 tile_step; // 1 / tiles
    vec2 output_size;
    vec4 pad;
} u;

void main()
{
    vec2 best = vec2(0.0);
    float best_len = -1.0;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            vec2 v = texture(u_tile, v_uv + vec2(x, y) * u.tile_step).rg;
            float len = length(v * u.output_size);
            if (len > best_len) {
                best = v;
                best_len = len;
            }
        }
    }
    o_velocity = vec4(best, 0.0, 0.0);
}
