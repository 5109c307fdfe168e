#version 450
// Ambient occlusion and the screen-space sun shadow, at half the render size. Red:
// ambient visibility from a disc of depth samples around the pixel (1 open); green:
// sun visibility from the shadow atlas through the cascade block (1 lit). View
// positions come from the reversed depth (depth = near / z); normals from the
// depth of the neighbouring pixels.
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_visibility;

layout(set = 2, binding = 0) uniform sampler2D u_depth;
layout(set = 2, binding = 1) uniform sampler2D u_normal; // bound for the contract; normals come from depth
layout(set = 2, binding = 2) uniform sampler2DShadow u_shadow;
layout(set = 2, binding = 3) uniform sampler2D u_shadow_point;

layout(set = 3, binding = 0) uniform Ssao {
    float tan_x, tan_y, near_plane, offset_y;
    float radius_view, bias_view, one, low_quality;
    float offset_x, min_screen_frac, max_screen_frac, sample_jitter;
    vec4 rotation[3]; // rows of the camera rotation (world directions into view space)
} u;

layout(set = 3, binding = 1) uniform Shadow {
    mat4 light_rows[4]; // row-major light matrices: GLSL columns hold their rows
    vec4 rect[4];
    vec4 clamp_rect[4];
    vec4 split[4];
    vec4 texel[4];
    vec4 info;     // present, cascade count, filter quality, debug cascades
    vec4 camera;   // position xyz
    vec4 forward;  // xyz, filter radius
    vec4 bias;     // normal bias, depth bias, 0, shadow distance
    vec4 fade;     // fade start, shadow distance, 1 / atlas size, 0
    vec4 contact;
    vec4 temporal;
    vec4 light;
} sh;

vec3 view_position(vec2 uv, float depth)
{
    float z = u.near_plane / max(depth, 1e-7);
    vec2 ndc = vec2(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
    return vec3((ndc.x - u.offset_x) * z * u.tan_x, -(ndc.y - u.offset_y) * z * u.tan_y, z);
}

vec3 view_at(vec2 uv) { return view_position(uv, texture(u_depth, uv).r); }

float ambient(vec3 p, vec3 n)
{
    int count = u.low_quality > 0.5 ? 6 : 12;
    // Screen radius as a fraction of the view height, clamped.
    float frac = clamp(u.radius_view / (2.0 * p.z * u.tan_y), u.min_screen_frac,
                       max(u.max_screen_frac, u.min_screen_frac));
    vec2 size = vec2(textureSize(u_depth, 0));
    vec2 radius = vec2(frac * size.y / size.x, frac);
    ivec2 cell = ivec2(gl_FragCoord.xy) & 3;
    float spin = fract(float(cell.x * 4 + cell.y) * 0.618034) * u.sample_jitter;
    float occlusion = 0.0;
    for (int k = 0; k < count; ++k) {
        float a = (float(k) + spin) * 2.39996323;
        float r = sqrt((float(k) + 0.5) / float(count));
        vec2 uv = v_uv + vec2(cos(a), sin(a)) * radius * r;
        float d = texture(u_depth, uv).r;
        if (d <= 0.0) continue;
        vec3 s = view_position(uv, d);
        vec3 v = s - p;
        float dist = length(v);
        if (dist < 1e-5) continue;
        float falloff = clamp(1.0 - dist / max(u.radius_view, 1e-5), 0.0, 1.0);
        occlusion += max(dot(n, v / dist) - u.bias_view, 0.0) * falloff;
    }
    // Samples are weighted down by angle and distance: a weighted eighth closes the pixel.
    return clamp(1.0 - 8.0 * occlusion / float(count), 0.0, 1.0);
}

float sun(vec3 p, vec3 n_view)
{
    if (sh.info.x < 0.5) return 1.0;
    if (p.z > sh.bias.w) return 1.0;
    vec3 world = sh.camera.xyz + u.rotation[0].xyz * p.x + u.rotation[1].xyz * p.y + u.rotation[2].xyz * p.z;
    vec3 n = u.rotation[0].xyz * n_view.x + u.rotation[1].xyz * n_view.y + u.rotation[2].xyz * n_view.z;
    int count = int(sh.info.y + 0.5);
    int i = 0;
    while (i < count - 1 && p.z > sh.split[i].y) ++i;
    world += n * sh.bias.x * max(sh.texel[i].x, sh.texel[i].y);
    vec4 lp = vec4(world, 1.0) * sh.light_rows[i];
    vec2 luv = vec2(lp.x * 0.5 + 0.5, 0.5 - lp.y * 0.5);
    if (any(lessThan(luv, vec2(0.0))) || any(greaterThan(luv, vec2(1.0)))) return 1.0;
    float reference = lp.z + sh.bias.y * max(sh.texel[i].z, sh.texel[i].w);
    vec2 texel = vec2(sh.fade.z);
    int taps = sh.info.z > 0.5 ? 1 : 0;
    float lit = 0.0;
    float total = 0.0;
    for (int y = -taps; y <= taps; ++y) {
        for (int x = -taps; x <= taps; ++x) {
            vec2 auv = luv * sh.rect[i].xy + sh.rect[i].zw + vec2(x, y) * texel * sh.forward.w;
            auv = clamp(auv, sh.clamp_rect[i].xy, sh.clamp_rect[i].zw);
            lit += texture(u_shadow, vec3(auv, reference));
            total += 1.0;
        }
    }
    float visibility = lit / total;
    float fade = clamp((p.z - sh.fade.x) / max(sh.fade.y - sh.fade.x, 1e-5), 0.0, 1.0);
    return mix(visibility, 1.0, fade);
}

void main()
{
    float depth = texture(u_depth, v_uv).r;
    if (depth <= 0.0) {
        o_visibility = vec4(1.0, 1.0, 0.0, 1.0);
        return;
    }
    vec3 p = view_position(v_uv, depth);
    vec2 step = 1.0 / vec2(textureSize(u_depth, 0));
    vec3 px0 = view_at(v_uv - vec2(step.x, 0.0)), px1 = view_at(v_uv + vec2(step.x, 0.0));
    vec3 py0 = view_at(v_uv - vec2(0.0, step.y)), py1 = view_at(v_uv + vec2(0.0, step.y));
    vec3 dx = abs(px1.z - p.z) < abs(p.z - px0.z) ? px1 - p : p - px0;
    vec3 dy = abs(py1.z - p.z) < abs(p.z - py0.z) ? py1 - p : p - py0;
    vec3 n = normalize(cross(dx, dy));
    if (dot(n, p) > 0.0) n = -n; // towards the camera
    o_visibility = vec4(ambient(p, n), sun(p, n), 0.0, 1.0);
}
