/*
 * Binds the settings window's slots to the application's functions and holds the table in use.
 * Callers fetch a pointer to that one table and call through it. Installing another overwrites the
 * table in place, so a pointer fetched earlier reaches the new functions from then on.
 */
#include "app/vek_settings_host.h"

#include "app/vek_config_setters.h"
#include "app/vek_controller_mapping.h"
#include "app/vek_input.h"
#include "app/vek_mouse_flight.h"
#include "app/vek_runtime.h"
#include "ozmel/vek_midi_backend.h"
#include "app/vek_midi_resources.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_vfs.h"
#include "platform/nimbra_window.h"
#include "remaster/vek_remaster.h"
#include "services/vek_profile.h"

namespace {

// A missing profile becomes a static zeroed one, which keeps the slot's promise of never returning
// null.
const VekFlightProfile* flight_profile(void)
{
    static const VekFlightProfile kNone = {};
    const VekFlightProfile* profile = VekProfile_Flight();
    return profile ? profile : &kNone;
}

bool output_hdr(void) { return Nimbra_OutputHdrEnabled() != 0; }

// The slot's signature has no file system parameter, so this wrapper looks it up at each call.
bool save(VekAppConfig* config, char* message, size_t size)
{
    return VekAppConfig_Save(Nimbra_GetVfs(), config, message, size);
}

// Entries are matched to the fields of VekSettingsHost by position, so both orders must change
// together. Neighbours with the same signature, such as the renderer and update rate setters,
// would swap without a compile error.
const VekSettingsHost kApplication = {
    Nimbra_SetFullscreen,
    VekRemaster_ApplyVideoOptions,
    VekRemaster_SetAspectCorrectLegacyScenes,
    flight_profile,
    VekProfile_SetVek98Renderer,
    VekProfile_SetFlightUpdateRate,
    VekProfile_SetPlayerEngineSoundEnabled,
    VekProfile_SetPlayerEngineSoundVolume,
    VekProfile_RequestFlight,
    VekRuntime_SetMusicDuckingVolumePercent,
    VekMouseFlight_SetOptions,
    output_hdr,
    Nimbra_RequestQuit,
    VekMidiBackend_Available,
    VekMidiResources_Soundfontvalidate,
    VekMidiResources_Sc55RomDirectoryvalidate,
    VekAppConfig_SetVideo,
    VekAppConfig_RestoreVideo,
    VekAppConfig_SetLiveFlightOptions,
    VekAppConfig_SetLiveAudioOptions,
    VekAppConfig_SetMouse,
    VekAppConfig_SetLaunchOptions,
    save,
    VekInput_BlockKeyboard,
    VekControllerMapping_Suspend,
    VekControllerMapping_Resume,
};

VekSettingsHost s_host = kApplication;

} // namespace

void VekSettingsHost_Install(const VekSettingsHost* host) { s_host = host ? *host : kApplication; }

const VekSettingsHost* VekSettingsHost_Get(void) { return &s_host; }

const VekSettingsHost* VekSettingsHost_Application(void) { return &kApplication; }
