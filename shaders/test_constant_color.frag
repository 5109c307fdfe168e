#version 450
// Test shader: red and green from the pipeline's constants (0..255), blue and alpha
// from the vertex colour.
layout(constant_id = 0) const int kRed = 0;
layout(constant_id = 1) const int kGreen = 0;
layout(location = 0) in vec4 v_color;
layout(location = 0) out vec4 out_color;
void main() { out_color = vec4(float(kRed) / 255.0, float(kGreen) / 255.0, v_color.b, v_color.a); }
