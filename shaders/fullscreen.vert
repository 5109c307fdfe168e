#version 450
// One triangle covering the viewport, no vertex input. The texture's top-left
// corner lands on the viewport's top-left corner (clip-space +Y is up).
layout(location = 0) out vec2 v_uv;

void main()
{
    vec2 uv = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));
    v_uv = uv;
    gl_Position = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.0, 1.0);
}
