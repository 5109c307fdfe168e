#version 450
// Full-screen strip of the scene's post steps: four vertices covering the viewport,
// texture coordinates 0..1 with v = 0 at the top row.

layout(location = 0) out vec2 v_uv;

void main()
{
    // Strip order: top-left, top-right, bottom-left, bottom-right.
    vec2 corner = vec2(float(gl_VertexIndex & 1), float((gl_VertexIndex >> 1) & 1));
    v_uv = corner;
    gl_Position = vec4(corner.x * 2.0 - 1.0, 1.0 - corner.y * 2.0, 0.0, 1.0);
}
