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
