/*
 * Keeps five groups of options in static records and runs them through the same four function
 * templates, so the public functions are mostly thin wrappers that pair a record with its rules.
 * Configure must succeed first, since it fills the record and its callbacks. A set then checks the
 * value, applies it where the group has an apply step and works out whether it is unsaved; a flush
 * hands an unsaved value to the persist callback. The launch group also keeps a start-up copy that
 * neither setting nor flushing touches, against which the need for a restart is judged.
 */
#include "app/vek_live_options.h"

#include <cstdio>
#include <cstring>

namespace {

// One module: the value in effect, the value last saved, and the callbacks.
template <typename T>
struct Module {
    // Makes `next` take effect in place of `current`: false with a reason in `message`
    // keeps the value in effect. Null: a valid value is simply taken.
    bool (*apply)(const T* current, const T* next, VekAppConfig* context, char* message, size_t size);
    // Saves `value`: false with a reason in `message`, and the value stays unsaved.
    bool (*persist)(const T* value, VekAppConfig* context, char* message, size_t size);
    // Passed on to the callbacks and not used here; the in-flight module leaves it null.
    VekAppConfig* context;
    T current;
    T saved;
    // Zero in a fresh or shut-down record; get, set and flush test it before they touch the
    // values.
    uint8_t configured;
    uint8_t unsaved;
};

// What distinguishes the modules: the check of a value, its equality and the
// message of a refused value.
template <typename T>
struct Rules {
    // True when the value may be applied; never given null.
    bool (*valid)(const T* value);
    // True when the two values are the same options; never given null.
    bool (*equal)(const T* a, const T* b);
    const char* invalid;
};

// Cuts the text to fit the buffer and writes nothing without one, as when VekLaunchOptions_Set
// passes null.
void put(char* message, size_t size, const char* text)
{
    if (message && size) snprintf(message, size, "%s", text);
}

// Clears the whole record first, callbacks included, so the caller must set apply, persist and
// context afterwards. A refused initial value leaves the module unconfigured, not with its earlier
// values.
template <typename T>
bool module_configure(Module<T>& m, const Rules<T>& rules, const T* initial)
{
    m = Module<T>{};
    if (!initial || !rules.valid(initial)) return false;
    m.current = *initial;
    m.saved = *initial;
    m.configured = 1;
    return true;
}

template <typename T>
void module_get(const Module<T>& m, T* out)
{
    if (m.configured && out) *out = m.current;
}

// Validity has to be tested before equality: launch_equal runs strcmp on the paths and relies on
// launch_valid having found their terminators.
template <typename T>
bool module_set(Module<T>& m, const Rules<T>& rules, const T* value, char* message, size_t size)
{
    // These two refusals write no reason; an invalid value or a failed apply can.
    if (!m.configured || !value) return false;
    if (!rules.valid(value)) {
        put(message, size, rules.invalid);
        return false;
    }
    // Leaves the unsaved flag as it was, so an earlier change still waits for its flush.
    if (rules.equal(value, &m.current)) return true;
    // Runs before the assignment, so the callback still sees the old value and a failure leaves
    // nothing to undo in the record.
    if (m.apply && !m.apply(&m.current, value, m.context, message, size)) return false;
    m.current = *value;
    // Compared with the saved value, not the previous one: with 50 saved, a set to 70 marks the
    // module unsaved and a set back to 50 clears the mark, so a flush then writes nothing.
    m.unsaved = rules.equal(&m.current, &m.saved) ? 0 : 1;
    return true;
}

template <typename T>
bool module_flush(Module<T>& m, char* message, size_t size)
{
    if (!m.configured || !m.unsaved) return true;
    // Called without a null check, because each Configure either refuses a null persist or
    // installs its own.
    if (!m.persist(&m.current, m.context, message, size)) return false;
    // Moves only after a successful persist, so a failed one is tried again on the next flush.
    m.saved = m.current;
    m.unsaved = 0;
    return true;
}

// --- Flight options -----------------------------------------------------------------------------

bool flight_valid(const VekLiveFlightOptions* v)
{
    // The casts turn a negative number into a huge unsigned one, so one comparison checks both
    // ends of a range: -1 becomes 4294967295 and is refused.
    return (uint32_t)v->original_renderer < 2u && (uint32_t)v->update_rate <= 2u &&
           (uint32_t)v->engine_sound_volume_percent <= 100u;
}

// A field left out of this comparison would make a change to it alone look like no change, and
// module_set would return true without applying it.
bool flight_equal(const VekLiveFlightOptions* a, const VekLiveFlightOptions* b)
{
    return a->aspect_correct_legacy_scenes == b->aspect_correct_legacy_scenes &&
           a->original_renderer == b->original_renderer && a->update_rate == b->update_rate &&
           a->player_engine_sound == b->player_engine_sound &&
           a->engine_sound_volume_percent == b->engine_sound_volume_percent;
}

const Rules<VekLiveFlightOptions> kFlightRules = {flight_valid, flight_equal, "invalid live flight settings"};
Module<VekLiveFlightOptions> s_flight;

// --- Audio options ------------------------------------------------------------------------------

bool audio_valid(const int32_t* v) { return (uint32_t)*v <= 100u; }
bool audio_equal(const int32_t* a, const int32_t* b) { return *a == *b; }

const Rules<int32_t> kAudioRules = {audio_valid, audio_equal, "invalid live audio settings"};
Module<int32_t> s_audio;

// --- Mouse options ------------------------------------------------------------------------------

bool mouse_valid(const VekMouseFlightOptions* v) { return VekMouseFlight_OptionsValid(v); }

bool mouse_equal(const VekMouseFlightOptions* a, const VekMouseFlightOptions* b)
{
    return a->enabled == b->enabled && a->mode == b->mode && a->sensitivity == b->sensitivity &&
           a->invert_y == b->invert_y;
}

const Rules<VekMouseFlightOptions> kMouseRules = {mouse_valid, mouse_equal, "invalid mouse settings"};
Module<VekMouseFlightOptions> s_mouse;

// --- In-flight settings -------------------------------------------------------------------------

bool inflight_valid(const VekInflightSettings* v)
{
    return v->sound_volume <= VEK_INFLIGHT_VOLUME_MAX && v->music_volume <= VEK_INFLIGHT_VOLUME_MAX &&
           v->speech_volume <= VEK_INFLIGHT_VOLUME_MAX;
}

bool inflight_equal(const VekInflightSettings* a, const VekInflightSettings* b)
{
    return a->collision == b->collision && a->invulnerable == b->invulnerable && a->unlimited == b->unlimited &&
           a->sound_volume == b->sound_volume && a->music_volume == b->music_volume &&
           a->speech_volume == b->speech_volume;
}

// Needs only the new value. The setter reports just success or failure, so the reason is a fixed
// text.
bool inflight_apply(const VekInflightSettings*, const VekInflightSettings* next, VekAppConfig*, char* message,
                    size_t size)
{
    if (VekInflightOptions_Set(next)) return true;
    put(message, size, "could not apply in-flight options");
    return false;
}

// Ignores the value it is given: the flush works from what the in-flight options hold, and so
// relies on inflight_apply having handed them that value already.
bool inflight_persist(const VekInflightSettings*, VekAppConfig*, char* message, size_t size)
{
    return VekInflightOptions_Flush(message, size);
}

const Rules<VekInflightSettings> kInflightRules = {inflight_valid, inflight_equal, "invalid in-flight options"};
Module<VekInflightSettings> s_inflight;

// --- Launch options -----------------------------------------------------------------------------

bool path_terminated(const char* path) { return memchr(path, 0, VEK_CONFIG_PATH_SIZE) != nullptr; }

// The MIDI back end is tested at both ends because its range does not start at zero.
bool launch_valid(const VekLaunchOptions* v)
{
    return path_terminated(v->vek95_path) && path_terminated(v->vek98_path) && path_terminated(v->soundfont_file) &&
           path_terminated(v->sc55_rom_directory) && (uint32_t)v->frontend_edition < 2u &&
           (uint32_t)v->flight_edition < 2u && (uint32_t)v->model_source < 2u &&
           v->midi_backend >= VEK_MIDI_FLUIDSYNTH && v->midi_backend <= VEK_MIDI_SC55 &&
           (uint32_t)v->music_source < 2u;
}

bool same_paths(const VekLaunchOptions* a, const VekLaunchOptions* b)
{
    return strcmp(a->vek95_path, b->vek95_path) == 0 && strcmp(a->vek98_path, b->vek98_path) == 0 &&
           strcmp(a->soundfont_file, b->soundfont_file) == 0 &&
           strcmp(a->sc55_rom_directory, b->sc55_rom_directory) == 0;
}

// What the start-up takes from the options: the installations, the frontend edition,
// the model source, the SB16 filter and the music; of the music engine's back end and
// its SoundFont or ROM folder only what the music plays. A folder typed for a
// synthesiser that is no longer chosen, or a back end changed under CD music, is no
// change a restart would show.
bool launch_equal_for_restart(const VekLaunchOptions* a, const VekLaunchOptions* b)
{
    if (strcmp(a->vek95_path, b->vek95_path) != 0 || strcmp(a->vek98_path, b->vek98_path) != 0 ||
        a->frontend_edition != b->frontend_edition || a->model_source != b->model_source ||
        a->sb16_filter != b->sb16_filter || a->music_source != b->music_source)
        return false;
    // The music source is the same on both sides by now, so testing one is enough. Under any other
    // source, a switch from FluidSynth to SC-55 ends here as no change.
    if (a->music_source != VEK_MUSIC_OZMEL) return true;
    if (a->midi_backend != b->midi_backend) return false;
    // The back ends are equal here, so only the file that this one loads is left to compare.
    if (a->midi_backend == VEK_MIDI_FLUIDSYNTH) return strcmp(a->soundfont_file, b->soundfont_file) == 0;
    if (a->midi_backend == VEK_MIDI_SC55) return strcmp(a->sc55_rom_directory, b->sc55_rom_directory) == 0;
    return true;
}

// Wider than the restart comparison because it decides what must be applied and saved: a ROM
// folder typed while FluidSynth is chosen needs no restart but still has to be written.
bool launch_equal(const VekLaunchOptions* a, const VekLaunchOptions* b)
{
    return same_paths(a, b) && a->frontend_edition == b->frontend_edition && a->model_source == b->model_source &&
           a->midi_backend == b->midi_backend && a->sb16_filter == b->sb16_filter &&
           a->music_source == b->music_source && a->flight_edition == b->flight_edition;
}

const Rules<VekLaunchOptions> kLaunchRules = {launch_valid, launch_equal, "invalid launch settings"};
Module<VekLaunchOptions> s_launch;
// The options given to the last successful Configure; cleared on shutdown.
VekLaunchOptions s_launch_startup;

} // namespace

bool VekFlightOptions_Configure(const VekLiveFlightOptions* initial, VekFlightOptionsApply apply,
                                VekFlightOptionsPersist persist, VekAppConfig* context)
{
    // module_configure may already have stored the value when a callback turns out to be missing,
    // so the record is reset as a whole; otherwise it would stay configured with no way to apply
    // or persist.
    if (!module_configure(s_flight, kFlightRules, initial) || !apply || !persist) {
        s_flight = {};
        return false;
    }
    s_flight.apply = apply;
    s_flight.persist = persist;
    s_flight.context = context;
    return true;
}
void VekFlightOptions_Shutdown(void) { s_flight = {}; }
void VekFlightOptions_Get(VekLiveFlightOptions* out) { module_get(s_flight, out); }
bool VekFlightOptions_Set(const VekLiveFlightOptions* value, char* message, size_t size)
{
    return module_set(s_flight, kFlightRules, value, message, size);
}
bool VekFlightOptions_Flush(char* message, size_t size) { return module_flush(s_flight, message, size); }

bool VekAudioOptions_Configure(const int32_t* initial, VekAudioOptionsApply apply, VekAudioOptionsPersist persist,
                               VekAppConfig* context)
{
    // Both callbacks are required, so a module that counts as configured can always be flushed.
    if (!module_configure(s_audio, kAudioRules, initial) || !apply || !persist) {
        s_audio = {};
        return false;
    }
    s_audio.apply = apply;
    s_audio.persist = persist;
    s_audio.context = context;
    return true;
}
void VekAudioOptions_Shutdown(void) { s_audio = {}; }
void VekAudioOptions_Get(int32_t* out) { module_get(s_audio, out); }
bool VekAudioOptions_Set(const int32_t* value, char* message, size_t size)
{
    return module_set(s_audio, kAudioRules, value, message, size);
}
bool VekAudioOptions_Flush(char* message, size_t size) { return module_flush(s_audio, message, size); }

bool VekMouseOptions_Configure(const VekMouseFlightOptions* initial, VekMouseOptionsApply apply,
                               VekMouseOptionsPersist persist, VekAppConfig* context)
{
    if (!module_configure(s_mouse, kMouseRules, initial) || !apply || !persist) {
        s_mouse = {};
        return false;
    }
    s_mouse.apply = apply;
    s_mouse.persist = persist;
    s_mouse.context = context;
    return true;
}
void VekMouseOptions_Shutdown(void) { s_mouse = {}; }
void VekMouseOptions_Get(VekMouseFlightOptions* out) { module_get(s_mouse, out); }
bool VekMouseOptions_Set(const VekMouseFlightOptions* value, char* message, size_t size)
{
    return module_set(s_mouse, kMouseRules, value, message, size);
}
bool VekMouseOptions_Flush(char* message, size_t size) { return module_flush(s_mouse, message, size); }

// Takes no callbacks, as the module installs its own, so only the initial value can make it fail.
// That value is recorded but not sent to the in-flight options.
bool VekInflightSettings_Configure(const VekInflightSettings* initial)
{
    if (!module_configure(s_inflight, kInflightRules, initial)) return false;
    s_inflight.apply = inflight_apply;
    s_inflight.persist = inflight_persist;
    return true;
}
void VekInflightSettings_Shutdown(void) { s_inflight = {}; }
void VekInflightSettings_Get(VekInflightSettings* out) { module_get(s_inflight, out); }
bool VekInflightSettings_Set(const VekInflightSettings* value, char* message, size_t size)
{
    return module_set(s_inflight, kInflightRules, value, message, size);
}
bool VekInflightSettings_Flush(char* message, size_t size) { return module_flush(s_inflight, message, size); }

bool VekLaunchOptions_Configure(const VekLaunchOptions* initial, VekLaunchOptionsPersist persist,
                                VekAppConfig* context)
{
    // Cleared before the checks, so that a failed Configure does not leave the start-up options of
    // an earlier one.
    s_launch_startup = VekLaunchOptions{};
    if (!module_configure(s_launch, kLaunchRules, initial) || !persist) {
        s_launch = {};
        return false;
    }
    // The apply callback stays null from module_configure, which makes module_set take any valid
    // value directly.
    s_launch.persist = persist;
    s_launch.context = context;
    s_launch_startup = *initial;
    return true;
}
void VekLaunchOptions_Shutdown(void)
{
    s_launch = {};
    s_launch_startup = VekLaunchOptions{};
}
void VekLaunchOptions_Get(VekLaunchOptions* out) { module_get(s_launch, out); }
// With no buffer to fill, the caller learns only whether the value was accepted.
bool VekLaunchOptions_Set(const VekLaunchOptions* value) { return module_set(s_launch, kLaunchRules, value, nullptr, 0); }
bool VekLaunchOptions_Flush(char* message, size_t size) { return module_flush(s_launch, message, size); }

bool VekLaunchOptions_RestartRequired(void)
{
    // Measured against the start-up copy, not the saved value: a flush does not end the need for a
    // restart, while setting the old options back does.
    return s_launch.configured && !launch_equal_for_restart(&s_launch.current, &s_launch_startup);
}
