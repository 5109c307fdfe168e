#version 450
// Lens billboards: corners through the unjittered view-projection, drawn at output
// resolution after upscaling. The centre of the billboard (the mean of its
// positions, which the centre vertex holds) is passed flat so the fragment stage
// can test its visibility once per billboard.
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
layout(location = 3) in float a_shading;
layout(location = 4) in vec3 a_previous;

layout(set = 1, binding = 0) uniform Lens {
    mat4 view_proj_rows;
    vec3 params; // fade strength, depth bias, unused
    float one;
} u;

layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_color;
layout(location = 2) flat out vec4 v_centre_clip;
layout(location = 3) flat out vec2 v_params;

void main()
{
    gl_Position = vec4(a_position, 1.0) * u.view_proj_rows;
    // A NaN shading value or previous position drops the vertex; it keeps the inputs bound.
    if (isnan(a_shading) || any(isnan(a_previous))) gl_Position = vec4(0.0);
    v_uv = a_uv;
    v_color = a_color;
    // The first vertex of each triangle is the centre and provokes the flat outputs.
    v_centre_clip = gl_Position;
    v_params = u.params.xy;
}
