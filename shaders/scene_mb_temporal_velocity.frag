#version 450
// Output-resolution velocity from the upscaler's dilated motion (texture-coordinate
// units from the current to the previous position): velocity is current minus
// previous, so the motion with its sign turned. Sky pixels (dilated depth 0) keep
// their camera motion like any other.
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_velocity;
layout(set = 2, binding = 0) uniform sampler2D u_dilated_depth;
layout(set = 2, binding = 1) uniform sampler2D u_dilated_motion;
layout(set = 3, binding = 0) uniform Params {
    vec2 inv_render_size;
    float same_size;
    float pad;
} u;

void main()
{
    vec2 uv = u.same_size > 0.5 ? v_uv : (floor(v_uv / u.inv_render_size) + 0.5) * u.inv_render_size;
    o_velocity = vec4(-texture(u_dilated_motion, uv).rg, 0.0, 0.0);
}
