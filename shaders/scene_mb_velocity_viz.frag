#version 450
// Velocity view: the magnitude of each axis of the velocity (texture-coordinate
// units) times the scale, in red and green.
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;
layout(set = 2, binding = 0) uniform sampler2D u_velocity;
layout(set = 3, binding = 0) uniform Params {
    float scale;
    uint retained; // the upscaler's dilated vectors: the sign is turned, the view is the same
    int width;
    int height;
} u;

void main()
{
    vec2 v = texture(u_velocity, v_uv).rg;
    o_color = vec4(clamp(abs(v) * u.scale, 0.0, 1.0), 0.0, 1.0);
}
