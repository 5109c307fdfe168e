#version 450
// Composition of one presentation layer.
//   mode 0: values as stored, only scaled by the output scale;
//   mode 1: sampled values are sRGB-encoded SDR colour (decoded to linear here);
//   mode 2: sampled values are linear SDR colour.
// Multiplier and add colour come first. Linear colour is then, in HDR output
// (gamma above 0), re-shaped by the SDR content gamma, scaled by the output scale,
// and encoded to sRGB when the target stores encoded values without doing the
// encoding itself (encode flag).
// The filter flag turns on area-limited bilinear sampling: texels stay sharp
// squares when magnified, with a one-output-pixel blend at their edges.
layout(set = 2, binding = 0) uniform sampler2D u_texture;
layout(set = 3, binding = 0) uniform Composition
{
    vec4 params; // mode, filter flag, output scale, SDR content gamma
    vec4 multiply;
    vec4 add;    // RGB, then the target encoding flag
} u;

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

// A pipeline made for one kind of draw fixes its branches with specialization
// constants: a driver that runs every branch of a fragment (a CPU driver does)
// then runs only the ones taken. With kFixed 1 the mode (kMode), the filter flag
// (kFilter) and the encoding flag (kEncode) are the constants, and there is no
// SDR content gamma (such draws use the pipeline without constants); the block's
// own values of those are not read. With kFixed 0 everything comes from the block.
layout(constant_id = 0) const int kFixed = 0;
layout(constant_id = 1) const int kMode = 0;
layout(constant_id = 2) const int kFilter = 0;
layout(constant_id = 3) const int kEncode = 0;

vec3 srgb_to_linear(vec3 c)
{
    c = clamp(c, 0.0, 1.0);
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
}

vec3 linear_to_srgb(vec3 c)
{
    c = clamp(c, 0.0, 1.0);
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}

vec4 sample_layer()
{
    bool area_filter = kFixed != 0 ? kFilter != 0 : !(u.params.y < 0.5);
    if (!area_filter) return texture(u_texture, v_uv);
    vec2 size = vec2(textureSize(u_texture, 0));
    vec2 texel = v_uv * size;
    vec2 scale = max(1.0 / max(fwidth(texel), vec2(1e-6)), vec2(1.0));
    vec2 base = floor(texel);
    vec2 offset = fract(texel) - 0.5;
    vec2 range = 0.5 - 0.5 / scale;
    vec2 f = (offset - clamp(offset, -range, range)) * scale + 0.5;
    return texture(u_texture, (base + f) / size);
}

void main()
{
    vec4 c = sample_layer();
    c *= u.multiply;
    c.rgb += u.add.rgb;
    int mode = kFixed != 0 ? kMode : int(u.params.x + 0.5);
    if (mode != 0) {
        vec3 linear = mode == 1 ? srgb_to_linear(c.rgb) : max(c.rgb, vec3(0.0));
        if (kFixed == 0 && u.params.w > 0.0) linear = pow(linear_to_srgb(linear), vec3(u.params.w));
        linear *= u.params.z;
        bool encode = kFixed != 0 ? kEncode != 0 : u.add.w > 0.5;
        c.rgb = encode ? linear_to_srgb(linear) : linear;
    } else {
        c.rgb *= u.params.z;
    }
    o_color = c;
}
