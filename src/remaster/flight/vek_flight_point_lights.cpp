/*
 * Turns the explosions and projectiles of a flight snapshot into point lights and hands them to a
 * scene. A derive call empties the caller's list and appends one light per qualifying object,
 * placed relative to a world origin; submission then scales, filters and compacts that list in
 * place and adds the survivors to the scene. Both steps read the settings held here, so these must
 * be stored first: zeroed settings leave the derived lists empty. Explosion brightness comes from
 * tables indexed by stage, projectile brightness and colour from a table searched by species.
 */
#include "remaster/flight/vek_flight_point_lights.h"

#include <cmath>
#include <cstring>

#include "remaster/flight/vek_flight_object.h"
#include "remaster/flight/vek_render_math.h"
#include "remaster/vek_remaster_settings.h"
#include "services/vek_snapshot.h"

namespace {

struct ProjectileSource {
    uint8_t species;
    float srgb[3];
    float intensity;
};

// A projectile species without a row gives no light at all. The colours stay sRGB here and become
// linear in append.
const ProjectileSource k_projectile_sources[18] = {
    {137, {1.0f, 0.2f, 0.0f}, 200.0f}, {138, {1.0f, 0.2f, 0.0f}, 200.0f}, {145, {1.0f, 0.2f, 0.0f}, 200.0f},
    {139, {0.0f, 1.0f, 0.2f}, 200.0f}, {140, {0.0f, 1.0f, 0.2f}, 200.0f}, {146, {0.0f, 1.0f, 0.2f}, 200.0f},
    {141, {0.2f, 0.2f, 1.0f}, 200.0f}, {142, {0.2f, 0.2f, 1.0f}, 200.0f}, {147, {0.2f, 0.2f, 1.0f}, 200.0f},
    {143, {0.4f, 0.2f, 1.0f}, 250.0f}, {148, {0.4f, 0.2f, 1.0f}, 250.0f},
    {144, {1.0f, 0.4f, 0.2f}, 250.0f}, {149, {1.0f, 0.4f, 0.2f}, 250.0f}, {150, {1.0f, 0.4f, 0.2f}, 250.0f},
    {151, {1.0f, 0.8f, 0.1f}, 250.0f},
    {152, {1.0f, 0.2f, 1.0f}, 250.0f}, {153, {1.0f, 0.2f, 1.0f}, 250.0f}, {154, {1.0f, 0.2f, 1.0f}, 250.0f},
};

const float explosion_srgb[3] = {0.9f, 0.5f, 0.2f};
const float ion_srgb[3] = {0.2f, 0.2f, 1.0f};

// By stage byte - 2.
const int32_t k_large_explosion[10] = {192, 320, 480, 320, 320, 320, 320, 192, 96, 48};
const int32_t k_small_explosion[3] = {24, 48, 32};
// The value past either table's end.
constexpr int32_t kExplosionPast = 16;
// An intensity of 200 gives a range of 10000 world units, about 244 m, before the range scale is
// applied at submission.
constexpr float kRangePerIntensity = 50.0f;

VekPointLightSettings s_params = {};
// Kept apart from the current settings, so SetParams leaves what GetDefaultParams returns
// unchanged.
VekPointLightSettings s_defaults = {};
VekFlightPointLightStats s_stats = {};

// Resets the counters only. Old rows keep their floats, and count alone says which rows are valid.
void clear_list(VekPointLightList* list)
{
    list->count = 0;
    list->rejected = 0;
    list->dropped = 0;
}

void append(VekPointLightList* list, const float position[3], float range, const float srgb[3], float intensity)
{
    // A full list counts the loss instead of writing past its last row, so callers can keep
    // appending without a check of their own.
    if (list->count >= VEK_POINT_LIGHT_MAX) {
        ++list->dropped;
        return;
    }
    float* light = list->lights[list->count++];
    light[0] = position[0];
    light[1] = position[1];
    light[2] = position[2];
    light[3] = range;
    // The colour is made linear before it is multiplied, because scaling an sRGB value would
    // change the mix of its channels.
    for (int c = 0; c < 3; ++c) light[4 + c] = VekRenderMath_SrgbToLinear(srgb[c]) * intensity;
}

const ProjectileSource* projectile_source(uint8_t species)
{
    for (const ProjectileSource& row : k_projectile_sources)
        if (row.species == species) return &row;
    return nullptr;
}

// The large-explosion table's value for a stage byte; a stage before the table (bytes
// 0 and 1) counts as past its end.
int32_t large_base(uint8_t stage)
{
    // Stage 0 gives -2, which the lower bound catches. Stage 4 gives index 2 and so 480; stage 12
    // gives index 10, past the end, and so 16.
    const int32_t a = (int32_t)stage - 2;
    return a >= 0 && a < 10 ? k_large_explosion[a] : kExplosionPast;
}

int32_t small_base(uint8_t stage)
{
    // Stage 3 gives index 1 and so 48; stage 5 gives index 3, past the three entries, and so 16.
    const int32_t a = (int32_t)stage - 2;
    return a >= 0 && a <= 2 ? k_small_explosion[a] : kExplosionPast;
}

// The size factor of a large explosion: (size + 4) / 4, rounded down, above size 3.
int32_t size_factor(uint8_t size)
{
    // Size 7 gives 11 / 4 = 2 and size 8 gives 12 / 4 = 3.
    return size > 3 ? ((int32_t)size + 4) / 4 : 1;
}

} // namespace

void VekFlightPointLights_Init(const VekPointLightSettings* settings)
{
    s_params = {};
    s_defaults = {};
    s_stats = {};
    // Null settings leave everything zeroed, which counts as lights off.
    if (!settings) return;
    s_params = *settings;
    s_defaults = *settings;
}

void VekFlightPointLights_GetParams(VekPointLightSettings* out)
{
    if (out) *out = s_params;
}

void VekFlightPointLights_SetParams(const VekPointLightSettings* settings)
{
    if (settings) s_params = *settings;
}

void VekFlightPointLights_GetDefaultParams(VekPointLightSettings* out)
{
    if (out) *out = s_defaults;
}

// Follows the same species split as AppendDynamicSources, so the two must change together. Species
// 127 at stage 4 and size 8 gives 480 * 3 = 1440.
int32_t VekFlightPointLights_SourceexplosionIntensity(uint8_t species, uint8_t stage, uint8_t size)
{
    if (species >= 127 && species <= 130) return large_base(stage) * size_factor(size);
    if (species == 131 || species == 132) return small_base(stage);
    return kExplosionPast;
}

// Neither clears the list nor looks at the enabled setting; the two derive functions do both
// before they call it.
void VekFlightPointLights_AppendDynamicSources(VekPointLightList* list, const VekSnapshot* snapshot,
                                               const int32_t origin[3])
{
    if (!list || !snapshot || !origin || !snapshot->flights) return;
    const uint32_t count = snapshot->counts[VEK_SNAPSHOT_FLIGHTS];
    // Bounded by the array's capacity as well as by the count, so an oversized count cannot run
    // past the snapshot.
    for (uint32_t i = 0; i < count && i < (uint32_t)VEK_SNAPSHOT_MAX_FLIGHTS; ++i) {
        VekFlightObjectView o;
        VekFlightObject_View(&snapshot->flights[i], &o);
        float intensity = 0.0f;
        const float* srgb = nullptr;
        if (o.type == VEK_FLIGHT_TYPE_EXPLOSION) {
            srgb = explosion_srgb;
            if (o.species >= 127 && o.species <= 130) {
                intensity = (float)(8 * large_base(o.stage) * size_factor(o.size));
            } else if (o.species == 131 || o.species == 132) {
                intensity = (float)(8 * small_base(o.stage));
                if (o.species == 132) srgb = ion_srgb;
            } else {
                // Equal to 8 * 16, the value past the tables' end with the same factor.
                intensity = 128.0f;
            }
        } else if (o.type == VEK_FLIGHT_TYPE_PROJECTILE || o.type == VEK_FLIGHT_TYPE_PROJECTILE2) {
            const ProjectileSource* row = projectile_source(o.species);
            if (!row) continue;
            srgb = row->srgb;
            intensity = row->intensity;
        } else {
            continue;
        }
        float position[3];
        // Positions are relative to this origin, so the list fits only a scene drawn around the
        // same origin.
        NimbraWorld_LocalI32(origin, o.position, position);
        append(list, position, kRangePerIntensity * intensity, srgb, intensity);
    }
}

void VekFlightPointLights_DerivePrimaryView(VekPointLightList* list, const VekSnapshot* snapshot,
                                            const VekFlightRenderCamera* camera)
{
    if (!list) return;
    clear_list(list);
    if (!s_params.enabled || !snapshot || !camera) return;
    // The headlight goes into the still empty list, so a crowd of other lights can never push it
    // out.
    if (s_params.headlight_enabled && snapshot->hud.training && snapshot->flights) {
        const uint32_t count = snapshot->counts[VEK_SNAPSHOT_FLIGHTS];
        for (uint32_t i = 0; i < count && i < (uint32_t)VEK_SNAPSHOT_MAX_FLIGHTS; ++i) {
            VekFlightObjectView o;
            VekFlightObject_View(&snapshot->flights[i], &o);
            if (o.slot != snapshot->hud.player_slot) continue;
            float r[9];
            VekRenderMath_QuaternionToMat3(o.orientation, r);
            float position[3];
            NimbraWorld_LocalI32(camera->origin, o.position, position);
            const float nose = s_params.headlight_nose_offset_m * VEK_FLIGHT_UNITS_PER_METRE;
            // Elements 1, 4 and 7 form the middle column of a row-by-row matrix, the craft's own y
            // axis; the light is moved along it by the nose offset.
            position[0] += nose * r[1];
            position[1] += nose * r[4];
            position[2] += nose * r[7];
            append(list, position, VEK_FLIGHT_UNITS_PER_METRE * s_params.headlight_range_m,
                   s_params.headlight_color, s_params.headlight_intensity);
            // The first object in the player's slot ends the search, so there is at most one
            // headlight.
            break;
        }
    }
    VekFlightPointLights_AppendDynamicSources(list, snapshot, camera->origin);
}

void VekFlightPointLights_Derive(VekPointLightList* list, const VekSnapshot* snapshot, const int32_t origin[3])
{
    if (!list) return;
    clear_list(list);
    if (!s_params.enabled || !snapshot || !origin) return;
    VekFlightPointLights_AppendDynamicSources(list, snapshot, origin);
}

// Scales the list in place, so each derived list may be submitted only once; a second call would
// apply both scales again.
uint32_t VekFlightPointLights_Submit(NimbraScene* scene, VekPointLightList* list, bool primary)
{
    if (!list) return 0;
    const uint32_t before = list->count < VEK_POINT_LIGHT_MAX ? list->count : VEK_POINT_LIGHT_MAX;
    uint32_t kept = 0, rejected = 0;
    for (uint32_t i = 0; i < before; ++i) {
        float* light = list->lights[i];
        light[3] *= s_params.range_scale;
        for (int c = 4; c < 7; ++c) light[c] *= s_params.scale;
        // Rec. 709 luminance weights, which suit the linear colour stored in the list.
        const float luminance = 0.2126f * light[4] + 0.7152f * light[5] + 0.0722f * light[6];
        bool finite = std::isfinite(luminance);
        for (int k = 0; k < 7; ++k) finite = finite && std::isfinite(light[k]);
        // The comparisons are negated so that a NaN, for which every comparison is false, is
        // rejected too.
        if (!finite || !(light[3] > 0.0f) || !(luminance > 0.0f)) {
            ++rejected;
            continue;
        }
        // Here kept is below i, so the row moves down onto one already examined and source and
        // target never overlap.
        if (kept != i) std::memcpy(list->lights[kept], light, sizeof(list->lights[0]));
        ++kept;
    }
    list->count = kept;
    list->rejected = rejected;
    uint32_t accepted = 0;
    if (scene) {
        for (uint32_t i = 0; i < kept; ++i) {
            const float* light = list->lights[i];
            NimbraScenePointLight p = {};
            std::memcpy(p.position, light, 3 * sizeof(float));
            p.radius = light[3];
            std::memcpy(p.color, light + 4, 3 * sizeof(float));
            if (NimbraScene_AddLight(scene, &p)) ++accepted;
        }
    }
    if (primary) {
        // A full list of 256 with 10 dropped lights counts 266 candidates.
        s_stats.candidates = before + list->dropped;
        // Counts the lights that survived the filter, which can be more than the returned number
        // the scene accepted.
        s_stats.passed = kept;
        s_stats.rejected = rejected;
        s_stats.dropped = list->dropped;
        NimbraScene_GetClusteredLightStats(scene, &s_stats.scene);
    }
    return accepted;
}

bool VekFlightPointLights_ConfigureScene(NimbraScene* scene)
{
    if (!scene) return false;
    NimbraSceneClusteredLights settings = {};
    settings.enabled = s_params.clustered;
    settings.depth_slices = s_params.cluster_depth_slices;
    settings.min_distance = s_params.min_distance;
    settings.contribution_cap = s_params.contrib_cap;
    settings.cluster_debug = s_params.cluster_debug;
    return NimbraScene_SetClusteredLights(scene, &settings) != 0;
}

// Replaces only the scene part; the candidate and rejection counters stay those of the last
// primary submission.
void VekFlightPointLights_CaptureSceneStats(const NimbraScene* scene)
{
    NimbraScene_GetClusteredLightStats(scene, &s_stats.scene);
}

void VekFlightPointLights_GetStats(VekFlightPointLightStats* out)
{
    if (out) *out = s_stats;
}
