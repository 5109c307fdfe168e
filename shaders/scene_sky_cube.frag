#version 450
// Sky: the cube in the interpolated direction times the intensity.
layout(location = 0) in vec3 v_direction;
layout(location = 0) out vec4 o_color;

layout(set = 2, binding = 0) uniform samplerCube u_sky;
layout(set = 3, binding = 0) uniform SkyFrag { vec4 intensity; } f;

void main() { o_color = vec4(texture(u_sky, v_direction).rgb * f.intensity.x, 1.0); }
