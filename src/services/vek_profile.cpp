/*
 * Keeps one process-wide run profile: a frontend id, the flight profile in force and at most one
 * pending replacement. A request is only validated and stored; the later apply step checks the
 * installation, selects models and storage, and then makes it current. The setters for single
 * settings change the current profile at once and leave a pending request alone, so applying that
 * request later overwrites what they set.
 */
#include "services/vek_profile.h"

#include "services/vek_diagnostics.h"
#include "services/vek_storage.h"

#include <cstdio>

namespace {

// Row order must match the frontend id, because the id is used directly as the index; the setter
// admits only 0 and 1, which keeps that lookup in range.
const VekFrontendProfile kFrontendProfiles[2] = {
    {0, 19, 320, 200, 0x2000, 2, 0, "vek95"},
    {1, 257, 640, 480, 0x5000, 4, 1, "vek98"},
};

struct ProfileState {
    int32_t frontend_id;
    VekFlightProfile flight;
    VekFlightProfile pending;
    bool flight_pending;
    bool renderer_change_pending;
};

ProfileState s_profile;
VekProfileHooks s_hooks;

// Without a hook this fails, so a pending change cannot be applied, whereas the two wrappers below
// simply do nothing.
bool select_flight_assets(const VekFlightProfile* profile, char* reason, size_t reason_size)
{
    if (s_hooks.select_flight_assets) return s_hooks.select_flight_assets(profile, reason, reason_size);
    if (reason && reason_size) snprintf(reason, reason_size, "no flight model stores");
    return false;
}

void apply_flight_edition(int32_t edition)
{
    if (s_hooks.apply_flight_edition) s_hooks.apply_flight_edition(edition);
}

void set_player_engine_sound(bool on)
{
    if (s_hooks.set_player_engine_sound) s_hooks.set_player_engine_sound(on);
}

} // namespace

void VekProfile_InstallHooks(const VekProfileHooks* hooks) { s_hooks = hooks ? *hooks : VekProfileHooks{}; }
const VekProfileHooks* VekProfile_Hooks(void) { return &s_hooks; }

bool VekFlightProfile_Valid(const VekFlightProfile* p)
{
    if (!p) return false;
    if (p->flight_edition > 1 || p->model_source > 1 || p->vek98_renderer > 1 || p->update_rate > 2 ||
        p->player_engine_sound > 1 || p->engine_sound_volume < 0 || p->engine_sound_volume > 100)
        return false;
    // Edition 0 with update rate 2 and volume 80 passes, but the same profile with model source 1
    // is refused.
    if (p->flight_edition == 0 && (p->model_source != 0 || p->vek98_renderer != 0 || p->player_engine_sound != 0))
        return false;
    return true;
}

bool VekFlightProfile_Equal(const VekFlightProfile* a, const VekFlightProfile* b)
{
    // Compared field by field because a byte compare would also read the padding after the
    // one-byte sound flag. Neither pointer may be null.
    return a->flight_edition == b->flight_edition && a->model_source == b->model_source &&
           a->vek98_renderer == b->vek98_renderer && a->update_rate == b->update_rate &&
           a->player_engine_sound == b->player_engine_sound && a->engine_sound_volume == b->engine_sound_volume;
}

void VekProfile_SetFrontend(int32_t id)
{
    if (id == 0 || id == 1) s_profile.frontend_id = id;
}

int32_t VekProfile_FrontendId(void) { return s_profile.frontend_id; }
bool VekProfile_UsesVek98Frontend(void) { return s_profile.frontend_id == 1; }
const VekFrontendProfile* VekProfile_Frontend(void) { return &kFrontendProfiles[s_profile.frontend_id]; }

void VekProfile_SetFlight(const VekFlightProfile* profile)
{
    if (!VekFlightProfile_Valid(profile)) return;
    s_profile.flight = *profile;
    // Only the edition hook runs here; model selection, storage and the sound switch belong to the
    // pending path.
    apply_flight_edition((int32_t)profile->flight_edition);
    s_profile.flight_pending = false;
    s_profile.renderer_change_pending = false;
}

const VekFlightProfile* VekProfile_Flight(void) { return &s_profile.flight; }

bool VekProfile_RequestFlight(const VekFlightProfile* profile)
{
    if (!VekFlightProfile_Valid(profile)) return false;
    if (VekFlightProfile_Equal(profile, &s_profile.flight)) {
        // Asking for the current settings withdraws an earlier request: with A in force,
        // requesting B and then A leaves nothing to apply.
        s_profile.flight_pending = false;
    } else {
        s_profile.pending = *profile;
        s_profile.flight_pending = true;
    }
    return true;
}

bool VekProfile_ApplyPendingFlight(void)
{
    if (!s_profile.flight_pending) return true;
    // A local copy gives every step below the same values even if a hook changes the stored
    // request.
    const VekFlightProfile pending = s_profile.pending;
    // Every step that can refuse comes before the current profile is replaced, so a refusal leaves
    // it in force and the request pending for the next call.
    if (!VekStorage_HasInstallation((int32_t)pending.flight_edition)) return false;
    char reason[512];
    if (!select_flight_assets(&pending, reason, sizeof(reason))) {
        // Level 0 also makes the reason the last noted error.
        VekDiagnostics_Log(0, "%s\n", reason);
        return false;
    }
    if (!VekStorage_SelectFlightVersion((int32_t)pending.flight_edition)) return false;
    set_player_engine_sound(pending.player_engine_sound != 0);
    s_profile.flight = pending;
    apply_flight_edition((int32_t)pending.flight_edition);
    s_profile.flight_pending = false;
    s_profile.renderer_change_pending = false;
    return true;
}

bool VekProfile_SetVek98Renderer(uint32_t renderer)
{
    if (s_profile.flight.flight_edition != 1 || renderer > 1) return false;
    s_profile.flight.vek98_renderer = renderer;
    // Raised even when the value is unchanged; it stays up until the change is completed or a
    // whole profile is set, applied or reset.
    s_profile.renderer_change_pending = true;
    return true;
}

bool VekProfile_SetFlightUpdateRate(uint32_t rate)
{
    if (rate > 2) return false;
    s_profile.flight.update_rate = rate;
    return true;
}

bool VekProfile_SetPlayerEngineSoundEnabled(bool on)
{
    if (s_profile.flight.flight_edition != 1) return false;
    set_player_engine_sound(on);
    s_profile.flight.player_engine_sound = on ? 1 : 0;
    return true;
}

bool VekProfile_SetPlayerEngineSoundVolume(int32_t percent)
{
    if (percent < 0 || percent > 100) return false;
    // Only stored, with no hook called, so the new volume takes effect when something reads the
    // profile.
    s_profile.flight.engine_sound_volume = percent;
    return true;
}

bool VekProfile_RendererChangePending(void) { return s_profile.renderer_change_pending; }
void VekProfile_CompleteRendererChange(void) { s_profile.renderer_change_pending = false; }
bool VekProfile_UsesVek98Logic(void) { return s_profile.flight.flight_edition == 1; }
bool VekProfile_UsesDx5(void) { return s_profile.frontend_id == 1 || s_profile.flight.flight_edition == 1; }

void VekProfile_Reset(void)
{
    // Zeroing comes before the hook call, so a hook that reads the profile back already sees
    // edition 0.
    s_profile = ProfileState{};
    apply_flight_edition(0);
}
