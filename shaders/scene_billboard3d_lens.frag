#version 450
// Lens billboards: the texture times the colour, faded by how much of the scene
// depth around the billboard's centre is farther than the billboard: params.x
// scales the fade (0: no test), params.y is added to the billboard's depth.
layout(set = 2, binding = 0) uniform sampler2D u_texture;
layout(set = 2, binding = 1) uniform sampler2D u_depth;
layout(set = 3, binding = 0) uniform LensFrag {
    vec4 frame; // half-size of the depth footprint in render pixels, render width, height, 0
} u;
layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_color;
layout(location = 2) flat in vec4 v_centre_clip;
layout(location = 3) flat in vec2 v_params;
layout(location = 0) out vec4 o_color;

void main()
{
    vec4 c = texture(u_texture, v_uv) * v_color;
    float visible = 1.0;
    if (v_params.x > 0.0 && v_centre_clip.w > 0.0) {
        vec2 ndc = v_centre_clip.xy / v_centre_clip.w;
        vec2 uv = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
        float depth = v_centre_clip.z / v_centre_clip.w + v_params.y;
        float seen = 0.0, total = 0.0;
        for (float dy = -u.frame.x; dy <= u.frame.x; dy += 1.0) {
            for (float dx = -u.frame.x; dx <= u.frame.x; dx += 1.0) {
                vec2 p = uv + vec2(dx, dy) / u.frame.yz;
                float inside = all(greaterThanEqual(p, vec2(0.0))) && all(lessThanEqual(p, vec2(1.0))) ? 1.0 : 0.0;
                // Reversed depth: the billboard is visible where the scene is farther (smaller).
                seen += inside * (texture(u_depth, p).r <= depth ? 1.0 : 0.0);
                total += 1.0;
            }
        }
        visible = mix(1.0, seen / max(total, 1.0), clamp(v_params.x, 0.0, 1.0));
    }
    o_color = c * visible;
}
