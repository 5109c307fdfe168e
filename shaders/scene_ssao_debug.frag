#version 450
// The SSAO debug view: ambient visibility in red, sun visibility in green.
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;
layout(set = 2, binding = 0) uniform sampler2D u_visibility;
void main() { o_color = vec4(texture(u_visibility, v_uv).rg, 0.0, 1.0); }
