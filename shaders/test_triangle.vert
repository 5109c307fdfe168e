#version 450
// Test shader: coloured vertices moved by a vertex-stage uniform offset.
layout(location = 0) in vec3 in_position;
layout(location = 1) in vec4 in_color;
layout(location = 0) out vec4 v_color;
layout(set = 1, binding = 0) uniform Offset { vec4 offset; } u;
void main()
{
    gl_Position = vec4(in_position + u.offset.xyz, 1.0);
    v_color = in_color;
}
