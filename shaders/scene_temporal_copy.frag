#version 450
// Copies the upscaler's output into a target later passes may draw on.
layout(set = 2, binding = 0) uniform sampler2D u_source;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;
void main() { o_color = vec4(textureLod(u_source, v_uv, 0.0).rgb, 1.0); }
