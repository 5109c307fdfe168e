#version 450
// Test shader: a synthetic scene for the temporal upscaler tests, drawn into
// colour (RGBA16F), reversed depth (R32F) and motion (RG16F, current minus previous
// position in texture units). Scene units are output pixels. A checker, thin lines
// and a textured disc in front (nearer depth); the camera pans by `pan`, the disc
// sits at `disc_centre`. Each pixel takes samples x samples point samples around its
// jittered centre (1 for render-resolution input, more for the reference).
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 1, binding = 0, rgba16f) uniform writeonly image2D u_color;
layout(set = 1, binding = 1, r32f) uniform writeonly image2D u_depth;
layout(set = 1, binding = 2, rg16f) uniform writeonly image2D u_motion;
layout(set = 2, binding = 0) uniform Params {
    vec2 size;        // target pixels
    vec2 scale;       // scene units per target pixel
    vec2 jitter;      // target pixels
    vec2 pan;         // scene units
    vec2 camera_motion; // texture units, current minus previous, for the background
    vec2 disc_centre; // screen position in scene units (not panned)
    vec2 disc_motion; // texture units for the disc
    float samples;
    float pad;
} u;

const float kDiscRadius = 22.0;

vec3 background(vec2 w)
{
    vec2 cell = floor(w / 3.0);
    vec3 c = mod(cell.x + cell.y, 2.0) < 1.0 ? vec3(0.85, 0.8, 0.7) : vec3(0.1, 0.15, 0.25);
    float line_a = abs(fract(w.x / 17.0) * 17.0 - 8.5);
    float line_b = abs(fract((w.x + 2.0 * w.y) / 23.0) * 23.0 - 11.5);
    if (line_a < 0.5) c = vec3(1.0, 0.1, 0.1);
    if (line_b < 0.6) c = vec3(0.1, 1.0, 0.2);
    return c;
}

vec3 disc(vec2 d)
{
    float r = length(d);
    float a = atan(d.y, d.x);
    float ring = step(0.5, fract(r / 2.5));
    float spoke = step(0.5, fract(a * 12.0 / 6.2831853));
    return mix(vec3(0.2, 0.3, 0.9), vec3(0.95, 0.9, 0.2), abs(ring - spoke));
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= int(u.size.x) || p.y >= int(u.size.y)) return;
    int n = int(u.samples);
    vec3 sum = vec3(0.0);
    for (int sy = 0; sy < n; ++sy) {
        for (int sx = 0; sx < n; ++sx) {
            vec2 offset = (vec2(sx, sy) + 0.5) / float(n) - 0.5;
            vec2 screen = (vec2(p) + 0.5 + offset - u.jitter) * u.scale;
            vec2 d = screen - u.disc_centre;
            sum += dot(d, d) < kDiscRadius * kDiscRadius ? disc(d) : background(screen + u.pan);
        }
    }
    vec2 centre = (vec2(p) + 0.5 - u.jitter) * u.scale - u.disc_centre;
    bool on_disc = dot(centre, centre) < kDiscRadius * kDiscRadius;
    imageStore(u_color, p, vec4(sum / float(n * n), 1.0));
    imageStore(u_depth, p, vec4(on_disc ? 0.5 : 0.1, 0.0, 0.0, 0.0));
    imageStore(u_motion, p, vec4(on_disc ? u.disc_motion : u.camera_motion, 0.0, 0.0));
}
