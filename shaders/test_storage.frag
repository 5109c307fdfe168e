#version 450
// Test shader: the colour held in fragment storage buffer 0 (v_uv is always
// inside 0..1, so the step is 1; it keeps the interface with the vertex stage).
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
layout(set = 2, binding = 0) readonly buffer Color { vec4 color; } u_color;
void main() { out_color = u_color.color * step(-1.0, v_uv.x); }
