// The texture coordinate at which a material channel is sampled from its atlas: the
// vertex's coordinate wrapped into 0..1 (the texture repeats) and placed in the
// material's rectangle of the atlas, `rect` = offset u, offset v, scale u, scale v; a
// zero scale means the whole atlas. Wrapped whether or not there is a rectangle: a
// coordinate handed to the sampler never lies far outside the texture. Beside a thin
// sliver of a triangle (a face seen nearly edge-on, such as a bolt's side seen along
// its flight) the coordinates of the pixels shaded with it run to thousands and
// more, and the work of an anisotropic filter (the CPU Vulkan driver's) grows with
// them: minutes for one draw.
vec2 material_uv(vec4 rect, vec2 uv)
{
    uv = fract(uv);
    return rect.z > 0.0 && rect.w > 0.0 ? uv * rect.zw + rect.xy : uv;
}

// Whether a material has a texture in a channel (0 base colour, 1 normal, 2
// metallic-roughness, 3 emissive): bit 6 + channel of its flags word, the x of its
// record's row 7. A channel without one is its factor alone (a texture value of 1, no
// normal perturbation): its atlas holds other materials' texels, or a transparent
// black stub, at whatever coordinate it would be sampled. The material is the same
// over a primitive, so a branch on it is uniform within the pixel quads whose
// differences give the sampled level.
bool material_textured(vec4 flags_row, uint channel)
{
    return (floatBitsToUint(flags_row.x) & (64u << channel)) != 0u;
}
