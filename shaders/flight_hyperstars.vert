#version 450
// Hyperspace streaks: each quad runs from its start point to its end point and is
// widened across the screen by one classic pixel (render height / 200 output pixels,
// at least one), so a streak keeps the classic picture's thickness at any resolution.
// A streak whose ends lie behind the camera collapses to nothing.
layout(location = 0) in vec3 a_start;
layout(location = 1) in vec3 a_end;
layout(location = 2) in float a_along;
layout(location = 3) in float a_side;
layout(location = 4) in vec4 a_color;

layout(set = 1, binding = 0) uniform StreakBlock {
    mat4 view_proj_rows;  // row-major view-projection: GLSL columns hold its rows
    vec2 pixel_to_clip;   // 2 / render width, 2 / render height
    float classic_pixel;  // render height / 200
    float pad;
} u;

layout(location = 0) out vec4 v_color;

void main()
{
    vec4 s = vec4(a_start, 1.0) * u.view_proj_rows;
    vec4 e = vec4(a_end, 1.0) * u.view_proj_rows;
    if (s.w <= 0.0 || e.w <= 0.0) {
        gl_Position = vec4(0.0);
        v_color = vec4(0.0);
        return;
    }
    vec2 pixels = 1.0 / u.pixel_to_clip;  // half the render size
    vec2 sp = s.xy / s.w * pixels;
    vec2 ep = e.xy / e.w * pixels;
    vec2 dir = ep - sp;
    float len = length(dir);
    vec2 across = len > 1e-4 ? vec2(-dir.y, dir.x) / len : vec2(1.0, 0.0);
    float half_width = max(u.classic_pixel, 1.0) * 0.5;
    vec4 p = mix(s, e, a_along);
    p.xy += across * a_side * half_width * u.pixel_to_clip * p.w;
    gl_Position = p;
    v_color = a_color;
}
