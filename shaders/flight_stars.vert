#version 450
// Background stars of the flight: one quad of six vertices per star instance. A star
// is a direction (w 0), so it lands at infinite depth (0 in the reversed range) behind
// every surface, and a star behind the camera collapses to nothing. The quad covers
// one classic pixel, and at least one output pixel.
layout(std430, set = 0, binding = 0) readonly buffer Stars {
    vec4 stars[]; // x, y, z direction; w colour byte (VEK95) or linear brightness (VEK98)
};

layout(set = 1, binding = 0) uniform StarBlock {
    mat4 sky_rows;       // row-major sky view-projection: GLSL columns hold its rows
    vec2 pixel_to_clip;  // 2 / render width, 2 / render height
    vec2 classic_half;   // half a classic pixel in output pixels
    int vek98;
    int pad0;
    int pad1;
    int pad2;
    vec4 palette[4];     // entries 252..255, linear
} u;

layout(location = 0) out vec3 v_color;

const vec2 k_corners[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0),
                                  vec2(-1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, 1.0));

void main()
{
    vec4 star = stars[gl_InstanceIndex];
    vec4 clip = vec4(star.xyz, 0.0) * u.sky_rows;
    if (clip.w < 0.0) clip = -clip;
    if (clip.w == 0.0) {
        gl_Position = vec4(0.0);
        v_color = vec3(0.0);
        return;
    }
    vec2 half_pixels = max(u.classic_half, vec2(0.5));
    clip.xy += k_corners[gl_VertexIndex] * half_pixels * u.pixel_to_clip * clip.w;
    gl_Position = clip;
    if (u.vek98 != 0) {
        v_color = vec3(star.w);
    } else {
        int index = clamp(int(star.w), 0, 3);
        v_color = u.palette[index].rgb;
    }
}
