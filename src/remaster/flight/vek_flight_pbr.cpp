/*
 * Keeps one process-wide set of flight shading values and packs them into the byte block a pass
 * reads. Init seeds the globals, the default ambient and the library; RefreshForBattle copies one
 * library entry into s_active; BuildPassUniforms reads s_globals and s_active, so the refresh has
 * to come before the build for a new battle's ambient to show. The setters overwrite the same
 * statics and take effect in the next block built.
 */
#include "remaster/flight/vek_flight_pbr.h"

#include <cstring>

#include "platform/nimbra_log.h"
#include "platform/nimbra_vfs.h"
#include "remaster/vek_remaster_settings.h"
#include "scene/scene3d.h"

namespace {

uint8_t s_initialised = 0;
VekFlightPbrUniforms s_globals = {};
VekWorldAmbient s_active = {};
VekWorldAmbient s_default = {};
VekWorldAmbientLibrary s_library = {};
// Wider than the uint8_t battle, so -1 can't equal any battle and the first refresh after a reset
// always selects.
int32_t s_active_battle = -1;

// Stores the float's bits low byte first whatever the host's byte order: 1.0f is 0x3F800000 and
// lands as 00 00 80 3F. The offset isn't checked; offset + 4 must stay within the block.
void put_f32(uint8_t* block, uint32_t offset, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    block[offset + 0] = (uint8_t)bits;
    block[offset + 1] = (uint8_t)(bits >> 8);
    block[offset + 2] = (uint8_t)(bits >> 16);
    block[offset + 3] = (uint8_t)(bits >> 24);
}

void put_vec3(uint8_t* block, uint32_t offset, const float* v)
{
    for (uint32_t i = 0; i < 3; ++i) put_f32(block, offset + 4 * i, v[i]);
}

void fill_library_with_default(VekWorldAmbientLibrary* library, const VekWorldAmbient& ambient)
{
    for (VekWorldAmbient& entry : library->entries) entry = ambient;
    library->present = 0;
}

} // namespace

void VekFlightPbr_Init(const char* resource_root, const VekPbrGlobals* globals)
{
    if (s_initialised || !globals) return;
    s_globals = {};
    s_globals.light_intensity = globals->light_intensity;
    s_globals.global_specular_multiplier = globals->global_specular_multiplier;
    s_globals.light_wrap = globals->light_wrap;
    s_globals.geometric_specular_adaptation = globals->geometric_specular_adaptation ? 1.0f : 0.0f;
    static_assert(sizeof(globals->ambient) == sizeof(s_default.vectors), "seven RGBA vectors");
    std::memcpy(s_default.vectors, globals->ambient, sizeof(s_default.vectors));
    s_active = s_default;
    fill_library_with_default(&s_library, s_default);
    s_active_battle = -1;
    s_initialised = 1;
    // The library already holds the default in every entry when the loader gets it. resource_root
    // only decides whether the load is tried, and s_active stays on the default until the first
    // refresh.
    if (resource_root && resource_root[0] &&
        VekWorldAmbient_LoadYaml(Nimbra_GetVfs(), 3, VEK_WORLD_AMBIENT_PATH, &s_library))
        Nimbra_LogInfo("vek.flight", "world ambient loaded: %s", VEK_WORLD_AMBIENT_PATH);
}

void VekFlightPbr_Shutdown(void)
{
    // Only the flag drops; the globals and the active ambient keep their last values until the
    // next Init overwrites them.
    s_initialised = 0;
}

void VekFlightPbr_BuildPassUniforms(uint8_t block[VEK_FLIGHT_PBR_BLOCK_SIZE], const NimbraSceneCamera* camera,
                                    const float light_direction[3], uint8_t flag, const VekFlightPbrSsao* ssao,
                                    const VekPointLightSettings* point_lights)
{
    if (!block || !camera || !light_direction || !point_lights) return;
    std::memset(block, 0, VEK_FLIGHT_PBR_BLOCK_SIZE);
    put_f32(block, 0, s_globals.light_intensity);
    put_f32(block, 4, s_globals.global_specular_multiplier);
    put_f32(block, 8, s_globals.third);
    put_f32(block, 12, s_globals.light_wrap);
    put_f32(block, 16, flag ? 1.0f : 0.0f);
    const VekFlightPbrSsao none = {0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    const VekFlightPbrSsao& s = ssao ? *ssao : none;
    put_f32(block, 20, s.intensity);
    put_f32(block, 24, s.power);
    put_f32(block, 28, s.render_width);
    put_f32(block, 32, s.render_height);
    put_f32(block, 36, s.direct);
    put_f32(block, 40, s_globals.geometric_specular_adaptation);
    put_vec3(block, 48, camera->eye);
    put_vec3(block, 64, light_direction);
    put_vec3(block, 80, s_active.vectors[VEK_AMBIENT_SUN]);
    // Copies three floats of each vector; the memset leaves the fourth float of each 16-byte slot
    // zero. The last one, k = 5, fills bytes 176..187.
    for (uint32_t k = 0; k < 6; ++k) put_vec3(block, 96 + 16 * k, s_active.vectors[k]);
    put_f32(block, 288, point_lights->min_distance);
    put_f32(block, 292, point_lights->spec_weight);
    put_f32(block, 296, point_lights->diffuse_wrap);
    put_f32(block, 300, point_lights->contrib_cap);
}

void VekFlightPbr_RefreshForBattle(uint8_t battle)
{
    if (!s_initialised || (int32_t)battle == s_active_battle) return;
    s_active_battle = battle;
    int32_t entry = 0;
    // The range test comes first and so bounds the shift count; battle 31 needs bit 32, hence the
    // 64-bit one. Battle 5 takes entry 6 if bit 6 is set, else entry 0.
    if (battle < VEK_WORLD_AMBIENT_BATTLES && (s_library.present & ((uint64_t)1 << (1 + battle)))) entry = 1 + battle;
    s_active = s_library.entries[entry];
}

void VekFlightPbr_GetUniforms(VekFlightPbrUniforms* out)
{
    if (out) *out = s_globals;
}

void VekFlightPbr_SetUniforms(const VekFlightPbrUniforms* uniforms)
{
    if (s_initialised && uniforms) s_globals = *uniforms;
}

void VekFlightPbr_GetWorldAmbient(VekWorldAmbient* out)
{
    if (out) *out = s_active;
}

void VekFlightPbr_SetWorldAmbient(const VekWorldAmbient* ambient)
{
    // Holds until a refresh that isn't skipped as already active copies a library entry over it.
    if (s_initialised && ambient) s_active = *ambient;
}

void VekFlightPbr_GetWorldAmbientDefault(VekWorldAmbient* out)
{
    if (out) *out = s_default;
}

void VekFlightPbr_GetWorldAmbientLibrary(VekWorldAmbientLibrary* out)
{
    if (!out) return;
    if (s_initialised)
        *out = s_library;
    else
        fill_library_with_default(out, s_default);
}

void VekFlightPbr_SetWorldAmbientLibrary(const VekWorldAmbientLibrary* library)
{
    if (!s_initialised || !library) return;
    s_library = *library;
    // s_active isn't touched here, so blocks built before the next refresh still carry the
    // previous ambient.
    s_active_battle = -1;
}

int32_t VekFlightPbr_GetActiveBattle(void)
{
    return s_initialised ? s_active_battle : -1;
}
