#version 450
// Test shader: a checkerboard of the uniform colour and black into read-write
// storage texture 0.
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 1, binding = 0, rgba8) uniform writeonly image2D u_output;
layout(set = 2, binding = 0) uniform Params { vec4 color; } u;
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(u_output);
    if (p.x >= size.x || p.y >= size.y) return;
    float on = float((p.x + p.y) & 1);
    imageStore(u_output, p, vec4(u.color.rgb * on, 1.0));
}
