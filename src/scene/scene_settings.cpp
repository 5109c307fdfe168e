/*
 * Turns the "ssao", "shadows" and "tonemap" maps of a configuration tree into three plain records
 * and rejects values outside their ranges. Load zeroes the records and Overlay keeps them, then
 * both go through parse, which fills copies and writes them back only when all three sections
 * succeed. Within a section the key names are checked first, then the values are read one by one,
 * then the finished record is tested as a whole. Failures end in fail_at, which returns false, so
 * the first problem stops the read and is the one reported.
 */
#include "scene/scene_settings.h"

#include "platform/nimbra_config.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Context handed to each step. `strict` makes absent keys and maps an error, `root` supplies the
// document name when a failure has no node of its own, and `error` may be null when the caller
// wants only the result.
struct Reader {
    bool strict;
    const NimbraConfigNode* root;
    NimbraConfigError* error;
};

void copy_text(char* dst, size_t size, const char* src)
{
    // snprintf cuts a long text to fit and still terminates it; a null source becomes an empty
    // string.
    snprintf(dst, size, "%s", src ? src : "");
}

// Fills the error record at `node` (no node: the document of the root, no position).
bool fail_at(const Reader& r, const NimbraConfigNode* node, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
bool fail_at(const Reader& r, const NimbraConfigNode* node, const char* format, ...)
{
    // Returns false with or without an error record, so callers can write `return fail_at(...)`
    // whether or not anyone wants the details.
    if (!r.error) return false;
    NimbraConfigError& e = *r.error;
    memset(&e, 0, sizeof(e));
    e.code = NIMBRA_CONFIG_ERROR_INVALID_ARGUMENTS;
    // An absent section has no node to point at: the root then gives the document path, while line
    // and column stay 0 to show that no position is known.
    const NimbraConfigNode* where = node ? node : r.root;
    e.root = NimbraConfigNode_SourceRoot(where);
    const char* path = NimbraConfigNode_SourcePath(where);
    copy_text(e.path, sizeof(e.path), path ? path : "<configuration>");
    e.line = node ? NimbraConfigNode_Line(node) : 0;
    e.column = node ? NimbraConfigNode_Column(node) : 0;
    va_list args;
    va_start(args, format);
    vsnprintf(e.message, sizeof(e.message), format, args);
    va_end(args);
    return false;
}

// Each reader: an absent key fails in strict mode at the section map and keeps the
// value in overlay mode.
bool read_int(const Reader& r, const char* section, const NimbraConfigNode* map, const char* key, int32_t* out)
{
    const NimbraConfigNode* node = NimbraConfigNode_MapGet(map, key);
    if (!node) {
        if (r.strict) return fail_at(r, map, "missing required setting '%s.%s'", section, key);
        return true;
    }
    // The type is tested before the value is read because `value` holds a different member for
    // each type. A float such as 2.0 is refused here, not rounded.
    if (NimbraConfigNode_Type(node) != NIMBRA_CONFIG_INT)
        return fail_at(r, node, "setting '%s.%s' must be an integer", section, key);
    const int64_t v = node->value.integer;
    // The range is tested in 64 bits before narrowing; without it 4294967297 would be cut down to
    // 1 and pass the later range checks.
    if (v < INT32_MIN || v > INT32_MAX)
        return fail_at(r, node, "setting '%s.%s' is outside the integer range", section, key);
    *out = (int32_t)v;
    return true;
}

bool read_bool(const Reader& r, const char* section, const NimbraConfigNode* map, const char* key, int32_t* out)
{
    const NimbraConfigNode* node = NimbraConfigNode_MapGet(map, key);
    if (!node) {
        if (r.strict) return fail_at(r, map, "missing required setting '%s.%s'", section, key);
        return true;
    }
    // Integers are not taken as booleans: 0 or 1 in the document fails, although the record itself
    // stores the setting as 0 or 1.
    if (NimbraConfigNode_Type(node) != NIMBRA_CONFIG_BOOL)
        return fail_at(r, node, "setting '%s.%s' must be boolean", section, key);
    *out = node->value.boolean ? 1 : 0;
    return true;
}

// A number is stored as f32; a value too large for f32 is as unusable as an
// infinite one.
bool read_number(const Reader& r, const char* section, const NimbraConfigNode* map, const char* key, float* out)
{
    const NimbraConfigNode* node = NimbraConfigNode_MapGet(map, key);
    if (!node) {
        if (r.strict) return fail_at(r, map, "missing required setting '%s.%s'", section, key);
        return true;
    }
    const int32_t type = NimbraConfigNode_Type(node);
    if (type != NIMBRA_CONFIG_INT && type != NIMBRA_CONFIG_FLOAT)
        return fail_at(r, node, "setting '%s.%s' must be numeric", section, key);
    // Whole numbers are welcome for float settings, so `power: 2` and `power: 2.0` give the same
    // result.
    const double v = type == NIMBRA_CONFIG_INT ? (double)node->value.integer : node->value.real;
    const float f = (float)v;
    // Both forms are tested because 1e39 is finite as a double but becomes infinite as a float.
    if (!std::isfinite(v) || !std::isfinite(f))
        return fail_at(r, node, "setting '%s.%s' must be finite", section, key);
    *out = f;
    return true;
}

// The string node of a key, or null when absent (strict: fails). `*ok` is false after
// a failure.
const NimbraConfigNode* read_string_node(const Reader& r, const char* section, const NimbraConfigNode* map,
                                         const char* key, bool* ok)
{
    *ok = true;
    // A null result alone is ambiguous: it means absent in overlay mode or failed in either mode,
    // so callers have to look at `ok` before the node.
    const NimbraConfigNode* node = NimbraConfigNode_MapGet(map, key);
    if (!node) {
        if (r.strict) *ok = fail_at(r, map, "missing required setting '%s.%s'", section, key);
        return nullptr;
    }
    // These settings take a choice of texts: a bare word YAML reads as a bool (off)
    // is the text it spells.
    if (!NimbraConfigNode_ChoiceText(node)) {
        *ok = fail_at(r, node, "setting '%s.%s' must be a string", section, key);
        return nullptr;
    }
    return node;
}

// The section map, or null when absent in overlay mode (then `*ok` stays true).
const NimbraConfigNode* section_map(const Reader& r, const NimbraConfigNode* root, const char* section,
                                    const char* const* keys, size_t key_count, bool* ok)
{
    *ok = true;
    const NimbraConfigNode* map = NimbraConfigNode_MapGet(root, section);
    if (!map) {
        if (r.strict) *ok = fail_at(r, nullptr, "missing required '%s' map", section);
        return nullptr;
    }
    if (NimbraConfigNode_Type(map) != NIMBRA_CONFIG_MAP) {
        *ok = fail_at(r, map, "'%s' must be a map", section);
        return nullptr;
    }
    // Unknown keys are refused in overlay mode too. Otherwise a misspelt key would count as absent
    // there and the user's setting would be dropped silently. The error points at the value of the
    // offending key.
    const uint64_t n = NimbraConfigNode_MapCount(map);
    for (uint64_t i = 0; i < n; ++i) {
        const char* key = NimbraConfigNode_MapKeyAt(map, i);
        bool known = false;
        for (size_t k = 0; k < key_count && !known; ++k) known = strcmp(key, keys[k]) == 0;
        if (!known) {
            *ok = fail_at(r, NimbraConfigNode_MapValueAt(map, i), "unknown setting '%s.%s'", section, key);
            return nullptr;
        }
    }
    return map;
}

// Both ends are included, and a NaN fails because its comparisons are false.
bool in_range(float v, float lo, float hi) { return v >= lo && v <= hi; }

// Each list has to match the keys its parse function reads. A key that is read but not listed is
// rejected as unknown when present and as missing when absent in strict mode, so no document could
// load; one listed but not read would be accepted and ignored.
const char* const kSsaoKeys[] = {
    "quality", "intensity", "power", "radius_view", "bias_view",
    "direct", "debug_viz", "min_screen_frac", "max_screen_frac", "sample_jitter",
};

const char* const kShadowKeys[] = {
    "mode", "atlas_size", "cascade_count", "fit_mode", "max_distance", "split_lambda", "explicit_splits",
    "split_1", "split_2", "split_3", "filter_quality", "filter_radius", "contact_hardening",
    "light_angular_radius_degrees", "max_filter_radius", "pcss_min_filter_radius", "normal_bias_texels",
    "depth_bias_texels", "transition_fraction", "distance_fade_fraction", "debug_cascades",
};

const char* const kTonemapKeys[] = {
    "operator", "agx_look", "agx_eotf_exponent", "agx_punchy_power", "agx_punchy_saturation", "aces_pre_exposure",
};

// The length comes from the array type, so a key added to a list is counted without a second edit,
// and passing a plain pointer does not compile.
template <size_t N>
constexpr size_t count_of(const char* const (&)[N])
{
    return N;
}

// Writes straight into `s` as it reads, so a failure can leave it half updated. That is harmless
// only because parse passes a copy.
bool parse_ssao(const Reader& r, NimbraSceneSsaoSettings* s)
{
    const char* sec = "ssao";
    bool ok;
    const NimbraConfigNode* map = section_map(r, r.root, sec, kSsaoKeys, count_of(kSsaoKeys), &ok);
    // Without a map, `ok` tells a skipped section (true) from a failed one (false). A skipped
    // section also skips the range checks, so its values are not tested again.
    if (!map) return ok;
    // The chain stops at the first failing key, so the order of the calls decides which of several
    // errors is reported.
    if (!read_int(r, sec, map, "quality", &s->quality) || !read_number(r, sec, map, "intensity", &s->intensity) ||
        !read_number(r, sec, map, "power", &s->power) || !read_number(r, sec, map, "radius_view", &s->radius_view) ||
        !read_number(r, sec, map, "bias_view", &s->bias_view) || !read_number(r, sec, map, "direct", &s->direct) ||
        !read_bool(r, sec, map, "debug_viz", &s->debug_viz) ||
        !read_number(r, sec, map, "min_screen_frac", &s->min_screen_frac) ||
        !read_number(r, sec, map, "max_screen_frac", &s->max_screen_frac) ||
        !read_number(r, sec, map, "sample_jitter", &s->sample_jitter))
        return false;
    // The checks run on the merged record, not just on the keys present. If the record holds
    // max_screen_frac 0.3 and an overlay gives only min_screen_frac 0.5, the pair is refused. The
    // error therefore points at the map, as the conflict may involve a key that is not in it.
    const bool valid = s->quality >= 0 && s->quality <= 2 && s->intensity >= 0.0f && s->power > 0.0f &&
                       s->radius_view > 0.0f && s->bias_view >= 0.0f && in_range(s->direct, 0.0f, 1.0f) &&
                       (s->debug_viz == 0 || s->debug_viz == 1) && s->min_screen_frac >= 0.0f &&
                       s->max_screen_frac >= 0.0f && s->max_screen_frac >= s->min_screen_frac &&
                       in_range(s->sample_jitter, 0.0f, 1.0f);
    if (!valid) return fail_at(r, map, "invalid SSAO settings");
    return true;
}

// A power of two has a single bit set, so clearing the lowest set bit leaves 0: 4096 & 4095 is 0,
// while 3000 & 2999 is not. The first test excludes 0 and negative values.
bool power_of_two(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

// Reads the two named choices first, then the numbers and flags, then checks the whole record.
// Like parse_ssao it changes `s` on the way, so it needs a copy to work on.
bool parse_shadows(const Reader& r, NimbraSceneShadowSettings* s)
{
    const char* sec = "shadows";
    bool ok;
    const NimbraConfigNode* map = section_map(r, r.root, sec, kShadowKeys, count_of(kShadowKeys), &ok);
    if (!map) return ok;

    const NimbraConfigNode* mode = read_string_node(r, sec, map, "mode", &ok);
    if (!ok) return false;
    if (mode) {
        const char* text = NimbraConfigNode_ChoiceText(mode);
        // The texts are compared exactly, including case, so "PCF" is an error. When the key is
        // absent the mode already in the record stays and is checked with the rest below.
        if (strcmp(text, "off") == 0) s->mode = NIMBRA_SHADOW_MODE_OFF;
        else if (strcmp(text, "pcf") == 0) s->mode = NIMBRA_SHADOW_MODE_PCF;
        else return fail_at(r, mode, "shadows.mode must be 'off' or 'pcf'");
    }
    const NimbraConfigNode* fit = read_string_node(r, sec, map, "fit_mode", &ok);
    if (!ok) return false;
    if (fit) {
        const char* text = NimbraConfigNode_ChoiceText(fit);
        if (strcmp(text, "stable") == 0) s->fit_mode = NIMBRA_SHADOW_FIT_STABLE;
        else if (strcmp(text, "frustum") == 0) s->fit_mode = NIMBRA_SHADOW_FIT_FRUSTUM;
        else if (strcmp(text, "scene_dependent") == 0) s->fit_mode = NIMBRA_SHADOW_FIT_SCENE_DEPENDENT;
        else return fail_at(r, fit, "invalid shadows.fit_mode");
    }

    if (!read_int(r, sec, map, "atlas_size", &s->atlas_size) ||
        !read_int(r, sec, map, "cascade_count", &s->cascade_count) ||
        !read_number(r, sec, map, "max_distance", &s->max_distance) ||
        !read_number(r, sec, map, "split_lambda", &s->split_lambda) ||
        !read_bool(r, sec, map, "explicit_splits", &s->explicit_splits) ||
        !read_number(r, sec, map, "split_1", &s->split_1) || !read_number(r, sec, map, "split_2", &s->split_2) ||
        !read_number(r, sec, map, "split_3", &s->split_3) ||
        !read_int(r, sec, map, "filter_quality", &s->filter_quality) ||
        !read_number(r, sec, map, "filter_radius", &s->filter_radius) ||
        !read_bool(r, sec, map, "contact_hardening", &s->contact_hardening) ||
        !read_number(r, sec, map, "light_angular_radius_degrees", &s->light_angular_radius_degrees) ||
        !read_number(r, sec, map, "max_filter_radius", &s->max_filter_radius) ||
        !read_number(r, sec, map, "pcss_min_filter_radius", &s->pcss_min_filter_radius) ||
        !read_number(r, sec, map, "normal_bias_texels", &s->normal_bias_texels) ||
        !read_number(r, sec, map, "depth_bias_texels", &s->depth_bias_texels) ||
        !read_number(r, sec, map, "transition_fraction", &s->transition_fraction) ||
        !read_number(r, sec, map, "distance_fade_fraction", &s->distance_fade_fraction) ||
        !read_bool(r, sec, map, "debug_cascades", &s->debug_cascades))
        return false;

    // The lower bound of filter_quality is enforced only here, since the test below checks just
    // its upper end; removing this step would let -1 through. For the other two it merely gives a
    // more precise message.
    if (s->atlas_size < 0 || s->cascade_count < 0 || s->filter_quality < 0)
        return fail_at(r, map, "invalid negative shadow integer setting");
    // The fit_mode test relies on its constants being consecutive. The splits must rise strictly
    // between 0 and 1, so 0.1, 0.3, 0.6 passes and 0.3, 0.3, 0.6 fails. The radii form a chain,
    // 0.5 <= pcss_min_filter_radius <= filter_radius <= max_filter_radius <= 16, so raising
    // filter_radius alone to 3 fails while the maximum is 2. All of this applies even when the
    // mode is off or explicit_splits is 0.
    const bool valid =
        (s->mode == NIMBRA_SHADOW_MODE_OFF || s->mode == NIMBRA_SHADOW_MODE_PCF) && power_of_two(s->atlas_size) &&
        s->atlas_size >= 1024 && s->atlas_size <= 8192 && s->cascade_count >= 1 && s->cascade_count <= 4 &&
        s->fit_mode >= NIMBRA_SHADOW_FIT_STABLE && s->fit_mode <= NIMBRA_SHADOW_FIT_SCENE_DEPENDENT &&
        s->max_distance > 1.0f && in_range(s->split_lambda, 0.0f, 1.0f) && s->split_1 > 0.0f &&
        s->split_2 > s->split_1 && s->split_3 > s->split_2 && s->split_3 < 1.0f && s->filter_quality <= 3 &&
        in_range(s->filter_radius, 0.5f, 3.0f) && in_range(s->light_angular_radius_degrees, 0.0f, 5.0f) &&
        s->max_filter_radius >= s->filter_radius && s->max_filter_radius <= 16.0f &&
        s->pcss_min_filter_radius >= 0.5f && s->pcss_min_filter_radius <= s->filter_radius &&
        in_range(s->normal_bias_texels, 0.0f, 4.0f) && in_range(s->depth_bias_texels, 0.0f, 4.0f) &&
        in_range(s->transition_fraction, 0.0f, 0.5f) && in_range(s->distance_fade_fraction, 0.0f, 0.5f);
    if (!valid) return fail_at(r, map, "invalid directional-shadow settings");
    return true;
}

// Fetches both text nodes, reads the numbers and only then translates the texts, so a non-numeric
// exponent is reported before an unknown operator name.
bool parse_tonemap(const Reader& r, NimbraTonemapSettings* s)
{
    const char* sec = "tonemap";
    bool ok;
    const NimbraConfigNode* map = section_map(r, r.root, sec, kTonemapKeys, count_of(kTonemapKeys), &ok);
    if (!map) return ok;
    const NimbraConfigNode* op = read_string_node(r, sec, map, "operator", &ok);
    if (!ok) return false;
    const NimbraConfigNode* look = read_string_node(r, sec, map, "agx_look", &ok);
    if (!ok) return false;
    if (!read_number(r, sec, map, "agx_eotf_exponent", &s->agx_eotf_exponent) ||
        !read_number(r, sec, map, "agx_punchy_power", &s->agx_punchy_power) ||
        !read_number(r, sec, map, "agx_punchy_saturation", &s->agx_punchy_saturation) ||
        !read_number(r, sec, map, "aces_pre_exposure", &s->aces_pre_exposure))
        return false;
    // The else branch is reached only by an overlay without this key, as strict mode has already
    // failed on it. It checks the value that came in with the caller's record; agx_look below
    // follows the same pattern.
    if (op) {
        const char* text = NimbraConfigNode_ChoiceText(op);
        if (strcmp(text, "agx") == 0) s->tonemap_operator = NIMBRA_TONEMAP_AGX;
        else if (strcmp(text, "aces") == 0) s->tonemap_operator = NIMBRA_TONEMAP_ACES;
        else return fail_at(r, op, "tonemap.operator must be 'agx' or 'aces'");
    } else if (s->tonemap_operator != NIMBRA_TONEMAP_ACES && s->tonemap_operator != NIMBRA_TONEMAP_AGX) {
        return fail_at(r, map, "invalid tone-map settings");
    }
    if (look) {
        const char* text = NimbraConfigNode_ChoiceText(look);
        if (strcmp(text, "base") == 0) s->agx_look = NIMBRA_AGX_LOOK_BASE;
        else if (strcmp(text, "punchy") == 0) s->agx_look = NIMBRA_AGX_LOOK_PUNCHY;
        else return fail_at(r, look, "tonemap.agx_look must be 'base' or 'punchy'");
    } else if (s->agx_look != NIMBRA_AGX_LOOK_BASE && s->agx_look != NIMBRA_AGX_LOOK_PUNCHY) {
        return fail_at(r, map, "invalid tone-map settings");
    }
    // The values of both operators are checked whichever one is selected, so switching later
    // cannot bring an untested number into use.
    const bool valid = in_range(s->agx_eotf_exponent, 1.8f, 2.6f) && in_range(s->agx_punchy_power, 0.5f, 2.0f) &&
                       in_range(s->agx_punchy_saturation, 0.0f, 2.0f) && in_range(s->aces_pre_exposure, 1.0f, 3.0f);
    if (!valid) return fail_at(r, map, "invalid tone-map settings");
    return true;
}

// Shared body of Load and Overlay. The three sections succeed or fail together: a bad tonemap
// value also discards valid ssao and shadows changes from the same node.
bool parse(bool strict, const NimbraConfigNode* root, NimbraSceneSsaoSettings* ssao,
           NimbraSceneShadowSettings* shadows, NimbraTonemapSettings* tonemap, NimbraConfigError* error)
{
    Reader r{strict, root, error};
    // Cleared before anything can fail, so after a success the record holds no message and no root
    // instead of leftovers from an earlier call.
    if (error) {
        memset(error, 0, sizeof(*error));
        error->root = NIMBRA_CONFIG_NO_ROOT;
    }
    if (NimbraConfigNode_Type(root) != NIMBRA_CONFIG_MAP || !ssao || !shadows || !tonemap)
        return fail_at(r, root, "invalid scene settings root or output");
    // Work on copies: a failure leaves the caller's records as they were.
    NimbraSceneSsaoSettings s = *ssao;
    NimbraSceneShadowSettings d = *shadows;
    NimbraTonemapSettings t = *tonemap;
    // Sections are read in this order and the first failure ends the read, so an error in ssao
    // hides errors in the other two.
    if (!parse_ssao(r, &s) || !parse_shadows(r, &d) || !parse_tonemap(r, &t)) return false;
    *ssao = s;
    *shadows = d;
    *tonemap = t;
    return true;
}

} // namespace

bool NimbraSceneSettings_Load(const NimbraConfigNode* root, NimbraSceneSsaoSettings* ssao,
                              NimbraSceneShadowSettings* shadows, NimbraTonemapSettings* tonemap,
                              NimbraConfigError* error)
{
    // The outputs have to be tested here because the zeroing below writes through them, before
    // parse reaches its own test. When one is missing, the others are left untouched.
    if (!ssao || !shadows || !tonemap) {
        Reader r{true, root, error};
        if (error) {
            memset(error, 0, sizeof(*error));
            error->root = NIMBRA_CONFIG_NO_ROOT;
        }
        return fail_at(r, root, "missing scene settings output");
    }
    *ssao = NimbraSceneSsaoSettings{};
    *shadows = NimbraSceneShadowSettings{};
    *tonemap = NimbraTonemapSettings{};
    // Strict mode requires each key, so the zeroes set above do not survive a successful load as
    // silent defaults.
    return parse(true, root, ssao, shadows, tonemap, error);
}

// Expects records that are already valid, normally from Load. On zeroed records an ssao map with
// only `quality` fails, because power is still 0 and must be positive. Overlays can be stacked,
// each one checked against the result of those before it.
bool NimbraSceneSettings_Overlay(const NimbraConfigNode* node, NimbraSceneSsaoSettings* ssao,
                                 NimbraSceneShadowSettings* shadows, NimbraTonemapSettings* tonemap,
                                 NimbraConfigError* error)
{
    return parse(false, node, ssao, shadows, tonemap, error);
}
