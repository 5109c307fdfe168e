#version 450
// Anti-aliased rounded rectangle: signed distance to the rounded outline, a
// vertical fill gradient, an inner border and, inside it, a bevel lit from the
// top-left (highlight) and shaded to the bottom-right (shadow). Colours are
// premultiplied; coverage scales the whole colour.

layout(location = 0) in vec2 v_pixel;
layout(location = 1) flat in vec4 v_rect;
layout(location = 2) flat in vec4 v_params;
layout(location = 3) flat in vec4 v_fill_top;
layout(location = 4) flat in vec4 v_fill_bottom;
layout(location = 5) flat in vec4 v_border;
layout(location = 6) flat in vec4 v_highlight;
layout(location = 7) flat in vec4 v_shadow;

layout(location = 0) out vec4 o_color;

void main()
{
    vec2 half_size = v_rect.zw * 0.5;
    vec2 p = v_pixel - (v_rect.xy + half_size);
    float radius = min(v_params.x, min(half_size.x, half_size.y));
    float border = v_params.y;
    float bevel = v_params.z;
    float softness = max(v_params.w, 1.0);

    vec2 q = abs(p) - (half_size - vec2(radius));
    float d = length(max(q, vec2(0.0))) + min(max(q.x, q.y), 0.0) - radius; // < 0 inside

    float coverage = clamp(0.5 - d / softness, 0.0, 1.0);
    float t = v_rect.w > 0.0 ? clamp((v_pixel.y - v_rect.y) / v_rect.w, 0.0, 1.0) : 0.0;
    vec4 color = mix(v_fill_top, v_fill_bottom, t);

    if (bevel > 0.0) {
        // Inside the bevel band: 1 past it, 0 at the border's inner edge.
        float past_bevel = clamp(0.5 - (d + border + bevel) / softness, 0.0, 1.0);
        // The side a band pixel belongs to is its nearest edge; only around a
        // rounded corner does the outward direction decide, split on the diagonal.
        vec2 outward = max(q, vec2(0.0));
        vec2 n = (outward.x > 0.0 && outward.y > 0.0)
            ? sign(p) * outward
            : (q.x > q.y ? vec2(sign(p.x), 0.0) : vec2(0.0, sign(p.y)));
        vec4 bevel_color = (n.x + n.y) <= 0.0 ? v_highlight : v_shadow;
        color = mix(bevel_color, color, past_bevel);
    }
    if (border > 0.0) {
        float past_border = clamp(0.5 - (d + border) / softness, 0.0, 1.0);
        color = mix(v_border, color, past_border);
    }
    o_color = color * coverage;
}
