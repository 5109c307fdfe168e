#version 450
// The target display's compose quad: a four-vertex strip over the destination
// rectangle (normalised device coordinates, y up), carrying the picture's texture
// coordinates over the source rectangle and the mask's over the whole quad.

layout(set = 1, binding = 0) uniform Compose {
    vec4 dest;    // left, bottom, width, height
    vec4 source;  // left u, top v, right u, bottom v
};

layout(location = 0) out vec2 v_picture_uv;
layout(location = 1) out vec2 v_mask_uv;

void main()
{
    // Strip order: top-left, top-right, bottom-left, bottom-right.
    int corner = gl_VertexIndex & 3;
    float right = float(corner & 1);
    float bottom = float(corner >> 1);
    vec2 ndc = vec2(dest.x + right * dest.z, dest.y + (1.0 - bottom) * dest.w);
    // Clip space has +Y up here as in the rest of the program.
    gl_Position = vec4(ndc, 0.0, 1.0);
    v_picture_uv = vec2(mix(source.x, source.z, right), mix(source.y, source.w, bottom));
    v_mask_uv = vec2(right, bottom);
}
