/*
 * Turns a requested change of settings into an edit of the user's document, which is read merged
 * over the shipped one. A setter checks its options, clones the user document through begin, edits
 * the clone with a chain of writes that stops at the first failure, and passes the result to
 * finish. VekAppConfig_ReplaceUserCandidate then parses the merged result and only on success
 * swaps in the new document and live settings and sets `dirty`. A failure on the way leaves the
 * configuration as it was, with the reason in `message`. Nothing reaches the disk until
 * VekAppConfig_Save, which clears `dirty`.
 */
#include "app/vek_config_setters.h"

#include "app/vek_config_read.h"
#include "app/vek_controller_config.h"
#include "app/vek_keyboard_config.h"
#include "app/vek_keyboard_mapping.h"
#include "platform/nimbra_config.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_number.h"
#include "platform/nimbra_vfs.h"

#include <cstring>
#include <new>

namespace {

// Also stands in as the path of a save error whose record names none.
const char* const kConfigPath = "config.yaml";
// The root VekAppConfig_Save searches when it removes the user's file.
const int32_t kUserRoot = 1;
const char* const kUnavailable = "application configuration is unavailable";

// The 13 video keys, in the order they are written and removed.
const char* const kVideoKeys[] = {
    "video.fullscreen",
    "video.hdr",
    "video.sdr_content_gamma",
    "video.paper_white_nits",
    "render.ssao.quality",
    "render.shadows.mode",
    "render.shadows.atlas_size",
    "render.temporal_upscaling.mode",
    "render.temporal_upscaling.sharpness",
    "render.motion_blur.quality",
    "render.motion_blur.shutter",
    "render.msaa_samples",
    "render.starfield_style",
};

// VekAppConfig_SetPbrGlobals picks these by position, the first three as floats and the last as a
// bool, so reordering them would store values under the wrong keys.
const char* const kPbrKeys[] = {"pbr.light_intensity", "pbr.global_specular_multiplier", "pbr.light_wrap",
                                "pbr.geometric_specular_adaptation"};

// The tables below are indexed by the stored option value. Their lengths are repeated as the
// counts given to is_choice, so a new text needs its count raised too, and its place must match
// the value of its option.
const char* const kGammaTexts[] = {"2.2", "2.4", "srgb"};
const char* const kTemporalTexts[] = {"off", "native_aa", "quality", "balanced", "performance"};
const char* const kStarfieldTexts[] = {"auto", "vek95", "vek98"};
const char* const kFitTexts[] = {"stable", "frustum", "scene_dependent"};

// The cast folds both bounds into one comparison: -1 becomes 4294967295 and fails like any value
// too large, so with a count of 3 only 0, 1 and 2 pass.
bool is_choice(int32_t value, uint32_t count) { return (uint32_t)value < count; }

// Widening 0.1f directly would give the double 0.10000000149011612, so each float passes through
// the conversion helper before it reaches the document.
bool set_float(NimbraConfigFile* d, const char* path, float value, NimbraConfigError* e)
{
    return NimbraConfigFile_SetFloat(d, path, Nimbra_ShortestDoubleOfFloat(value), e);
}

// A copy of the user document to change, or null with the reason.
NimbraConfigFile* begin(const VekAppConfig* config, char* message, size_t size)
{
    // Edits go to a copy because a chain of writes can fail halfway, and the document in use must
    // not keep the first half. The caller owns the copy until it hands it to finish.
    NimbraConfigFile* clone = nullptr;
    NimbraConfigError error;
    if (!NimbraConfigFile_Clone(config->user_document, &clone, &error)) {
        VekConfigRead_FailDocument(message, size, &error);
        return nullptr;
    }
    return clone;
}

// Commits the changed copy when every change succeeded; otherwise drops it and
// reports the document layer's error.
bool finish(VekAppConfig* config, NimbraConfigFile* clone, bool changed, const NimbraConfigError* error,
            char* message, size_t size)
{
    // Callers make the edit before this call or as one of its arguments, so the error record is
    // already filled when the body runs. It is read only on this branch, since a successful edit
    // has nothing to report.
    if (!changed) {
        NimbraConfigFile_Destroy(clone);
        return VekConfigRead_FailDocument(message, size, error);
    }
    // Ownership of the clone passes on here whatever the outcome, so neither this function nor its
    // callers may touch it afterwards.
    return VekAppConfig_ReplaceUserCandidate(config, clone, message, size);
}

// A failure leaves the earlier keys already removed, which does no harm because finish then drops
// the whole clone.
bool remove_keys(NimbraConfigFile* d, const char* const* keys, size_t count, NimbraConfigError* e)
{
    for (size_t i = 0; i < count; ++i) {
        if (!NimbraConfigFile_Remove(d, keys[i], e)) return false;
    }
    return true;
}

// Setters of a key stored by difference: removed when equal to the shipped value.
bool diff_bool(NimbraConfigFile* d, const char* path, bool equal, uint8_t value, NimbraConfigError* e)
{
    // The caller decides equality, because flags are bytes in which any non-zero value means on.
    // The stored value is reduced to 0 or 1 for the same reason.
    return equal ? NimbraConfigFile_Remove(d, path, e) : NimbraConfigFile_SetBool(d, path, value ? 1 : 0, e);
}

// With a shipped 70, choosing 70 removes the key and choosing 50 stores 50. A removed key follows
// the shipped value again, even if that value changes later.
bool diff_int(NimbraConfigFile* d, const char* path, int32_t shipped, int32_t value, NimbraConfigError* e)
{
    return shipped == value ? NimbraConfigFile_Remove(d, path, e) : NimbraConfigFile_SetInt(d, path, value, e);
}

// Compares contents, not pointers. Both texts must be valid strings, so callers check an index
// before they take a text from a table.
bool diff_text(NimbraConfigFile* d, const char* path, const char* shipped, const char* value, NimbraConfigError* e)
{
    return strcmp(shipped, value) == 0 ? NimbraConfigFile_Remove(d, path, e)
                                       : NimbraConfigFile_SetString(d, path, value, e);
}

// Floats compare as numbers: a NaN is never equal, so it is written (and refused).
bool diff_float(NimbraConfigFile* d, const char* path, float shipped, float value, NimbraConfigError* e)
{
    // Because this is a numeric comparison, 0.0 and -0.0 count as equal and the key is removed.
    return shipped == value ? NimbraConfigFile_Remove(d, path, e) : set_float(d, path, value, e);
}

// The temporal upscaling mode a side stores: off whenever MSAA is in use.
int32_t stored_temporal(const VekVideoOptions* v) { return v->msaa_samples >= 2 ? VEK_TEMPORAL_OFF : v->temporal_mode; }

// Both sides must have passed video_in_range, since their values index the text tables here
// without another check.
bool write_video(NimbraConfigFile* d, const VekVideoOptions* shipped, const VekVideoOptions* v, NimbraConfigError* e)
{
    // Both flags are reduced to on or off before comparing; otherwise a 1 against a 2 would look
    // like a difference and store a key for nothing.
    if (!diff_bool(d, "video.fullscreen", (shipped->fullscreen != 0) == (v->fullscreen != 0), v->fullscreen, e) ||
        !diff_bool(d, "video.hdr", (shipped->hdr != 0) == (v->hdr != 0), v->hdr, e) ||
        !diff_text(d, "video.sdr_content_gamma", kGammaTexts[shipped->sdr_content_gamma],
                   kGammaTexts[v->sdr_content_gamma], e))
        return false;

    bool ok;
    // One key holds either the text "auto" or a number, while the options keep a flag and a
    // number. When both sides are of the same kind, the key goes if both are auto, whatever their
    // numbers say, or if the numbers match.
    if ((shipped->paper_white_auto != 0) == (v->paper_white_auto != 0)) {
        if (v->paper_white_auto || shipped->paper_white_nits == v->paper_white_nits)
            ok = NimbraConfigFile_Remove(d, "video.paper_white_nits", e);
        else
            ok = set_float(d, "video.paper_white_nits", v->paper_white_nits, e);
    } else if (v->paper_white_auto) {
        // The shipped value is a number here, so auto has to be written out; removing the key
        // would bring the shipped number back.
        ok = NimbraConfigFile_SetString(d, "video.paper_white_nits", "auto", e);
    } else {
        // The shipped value is auto here, so the number is stored even when it equals the shipped
        // paper_white_nits, which auto leaves out of use.
        ok = set_float(d, "video.paper_white_nits", v->paper_white_nits, e);
    }
    if (!ok || !diff_int(d, "render.ssao.quality", shipped->ssao_quality, v->ssao_quality, e)) return false;

    // Only on and off are compared and stored, so turning shadows on where the shipped side has
    // them off writes "pcf".
    const bool shipped_on = shipped->shadows_enabled != 0, on = v->shadows_enabled != 0;
    ok = shipped_on == on ? NimbraConfigFile_Remove(d, "render.shadows.mode", e)
                          : NimbraConfigFile_SetString(d, "render.shadows.mode", on ? "pcf" : "off", e);
    // Both sides go through stored_temporal before they are compared. If the shipped side has
    // "quality" without MSAA and the user picks 4 samples, "off" is written; if the shipped side
    // already comes out as "off", the key is removed.
    return ok && diff_int(d, "render.shadows.atlas_size", shipped->shadow_atlas_size, v->shadow_atlas_size, e) &&
           diff_text(d, "render.temporal_upscaling.mode", kTemporalTexts[stored_temporal(shipped)],
                     kTemporalTexts[stored_temporal(v)], e) &&
           diff_float(d, "render.temporal_upscaling.sharpness", shipped->sharpness, v->sharpness, e) &&
           diff_int(d, "render.motion_blur.quality", shipped->motion_blur_quality, v->motion_blur_quality, e) &&
           diff_float(d, "render.motion_blur.shutter", shipped->shutter, v->shutter, e) &&
           diff_int(d, "render.msaa_samples", shipped->msaa_samples, v->msaa_samples, e) &&
           diff_text(d, "render.starfield_style", kStarfieldTexts[shipped->starfield_style],
                     kStarfieldTexts[v->starfield_style], e);
}

// The texts of both sides must exist for every by-difference key.
bool video_in_range(const VekVideoOptions* v)
{
    // The temporal mode counts only below 2 samples, because stored_temporal ignores it otherwise:
    // a mode of 9 passes with 4 samples and fails with 1.
    return is_choice(v->sdr_content_gamma, 3) && is_choice(v->starfield_style, 3) &&
           (v->msaa_samples >= 2 || is_choice(v->temporal_mode, 5));
}

// A value other than classic gives "virtual_stick", so the result is never null and can go
// straight to diff_text.
const char* mouse_mode_text(int32_t mode) { return mode == VEK_MOUSE_FLIGHT_CLASSIC ? "classic" : "virtual_stick"; }

} // namespace

// Works on shipped and live settings alike; VekAppConfig_SetLiveFlightOptions uses it to cut the
// shipped settings down to the fields it compares. If either pointer is null, `out` keeps what it
// held, so the caller should initialize it.
void VekAppConfig_GetLiveFlightOptions(const VekConfigSettings* settings, VekLiveFlightOptions* out)
{
    if (!settings || !out) return;
    out->aspect_correct_legacy_scenes = settings->aspect_correct_legacy_scenes;
    out->original_renderer = settings->original_renderer;
    out->update_rate = settings->update_rate;
    out->player_engine_sound = settings->player_engine_sound;
    out->engine_sound_volume_percent = settings->player_engine_sound_volume_percent;
}

// As above, a null argument leaves the percentage in `out` unchanged.
void VekAppConfig_GetLiveAudioOptions(const VekConfigSettings* settings, int32_t* out)
{
    if (!settings || !out) return;
    *out = settings->music_ducking_volume_percent;
}

void VekAppConfig_GetLaunchOptions(const VekConfigSettings* settings, VekLaunchOptions* out)
{
    if (!settings || !out) return;
    // Clears the record first, so that padding and any field not assigned below hold zero, not
    // stale bytes.
    memset(out, 0, sizeof(*out));
    // Copies whole buffers, terminator included. The size is that of the destination, so the
    // source arrays must be at least as large.
    memcpy(out->vek95_path, settings->vek95_path, sizeof(out->vek95_path));
    memcpy(out->vek98_path, settings->vek98_path, sizeof(out->vek98_path));
    memcpy(out->soundfont_file, settings->soundfont_file, sizeof(out->soundfont_file));
    memcpy(out->sc55_rom_directory, settings->sc55_rom_directory, sizeof(out->sc55_rom_directory));
    out->frontend_edition = settings->frontend_edition;
    out->flight_edition = settings->flight_edition;
    out->model_source = settings->model_source;
    out->midi_backend = settings->midi_backend;
    out->sb16_filter = settings->sb16_filter;
    out->music_source = settings->music_source;
}

// Takes ownership of `candidate` in every case: it becomes the user document on success and is
// destroyed on failure. The old document and live settings stay in force until all checks have
// passed.
bool VekAppConfig_ReplaceUserCandidate(VekAppConfig* config, NimbraConfigFile* candidate, char* message,
                                       size_t size)
{
    if (!config || !candidate || !config->shipped_document) {
        NimbraConfigFile_Destroy(candidate);
        return VekConfigRead_Fail(message, size, "%s", kUnavailable);
    }
    // A change the save could not write is refused now, while the old settings hold.
    if (!VekConfigRead_CheckWritable(candidate, message, size)) {
        NimbraConfigFile_Destroy(candidate);
        return false;
    }
    // Parsing fills a separate record, so a parse that fails partway cannot leave `live` half
    // changed. The nothrow form turns a failed allocation into a message and not an exception.
    VekConfigSettings* parsed = new (std::nothrow) VekConfigSettings{};
    if (!parsed) {
        NimbraConfigFile_Destroy(candidate);
        return VekConfigRead_Fail(message, size, "configuration allocation failed");
    }
    const VekRenderSettings& base = config->shipped.render;
    // This is also where values a setter did not check can still be refused. VekAppConfig_SetSsao,
    // for one, checks only its pointers and relies on this result.
    if (!VekAppConfig_ParseMerged(config->shipped_document, &config->shipped.keyboard, candidate, &base.ssao,
                                  &base.shadows, &base.tonemap, parsed, message, size)) {
        NimbraConfigFile_Destroy(candidate);
        delete parsed;
        return false;
    }
    // Nothing from here on can fail, so the document, the live settings and the flag change
    // together. Nodes taken from the old user document are invalid after this line.
    NimbraConfigFile_Destroy(config->user_document);
    config->user_document = candidate;
    config->live = *parsed;
    // Set even if the new document says the same as the old one, so the next save writes it again.
    config->dirty = 1;
    delete parsed;
    return true;
}

bool VekAppConfig_SetInstallation(VekAppConfig* config, int32_t edition, const char* path, char* message,
                                  size_t size)
{
    // The null test on `path` comes before strnlen, which would otherwise read through it. The
    // terminator must fit as well, so the longest accepted path is VEK_CONFIG_PATH_SIZE - 1
    // characters; an empty one passes.
    if (!is_choice(edition, 2) || !path || !config || strnlen(path, VEK_CONFIG_PATH_SIZE) >= VEK_CONFIG_PATH_SIZE)
        return VekConfigRead_Fail(message, size, "selected game-data path is invalid or too long");
    NimbraConfigFile* d = begin(config, message, size);
    if (!d) return false;
    NimbraConfigError e;
    // The check above admits two editions only, so whatever is not the first is the second. The
    // path is stored even if it equals the shipped one.
    const char* key = edition == VEK_EDITION_VEK95 ? "paths.installations.vek95" : "paths.installations.vek98";
    return finish(config, d, NimbraConfigFile_SetString(d, key, path, &e), &e, message, size);
}

bool VekAppConfig_SetLiveFlightOptions(VekAppConfig* config, const VekLiveFlightOptions* options, char* message,
                                       size_t size)
{
    // These checks guard the table lookups below. The cast makes a negative volume huge, so one
    // comparison keeps it within 0 to 100.
    if (!config || !options || !is_choice(options->original_renderer, 2) || !is_choice(options->update_rate, 3) ||
        (uint32_t)options->engine_sound_volume_percent > 100u)
        return VekConfigRead_Fail(message, size, "invalid live flight settings");
    // Ordered by option value; the lengths must agree with the counts 3 and 2 checked above.
    static const char* const kRates[] = {"native", "vek95", "unlocked"};
    static const char* const kRenderers[] = {"software", "d3d"};
    // By difference, as the video and mouse keys: changing one setting stores that one
    // (the shipped values were checked when they were read).
    VekLiveFlightOptions shipped = {};
    VekAppConfig_GetLiveFlightOptions(&config->shipped, &shipped);
    NimbraConfigFile* d = begin(config, message, size);
    if (!d) return false;
    NimbraConfigError e;
    // The calls run from left to right and stop at the first failure, so `e` describes the write
    // that failed and no later one overwrites it.
    const bool ok =
        diff_bool(d, "frontend.aspect_correct_legacy_scenes",
                  (shipped.aspect_correct_legacy_scenes != 0) == (options->aspect_correct_legacy_scenes != 0),
                  options->aspect_correct_legacy_scenes, &e) &&
        diff_text(d, "flight.original_renderer", kRenderers[shipped.original_renderer],
                  kRenderers[options->original_renderer], &e) &&
        diff_text(d, "flight.update_rate", kRates[shipped.update_rate], kRates[options->update_rate], &e) &&
        diff_bool(d, "flight.player_engine_sound",
                  (shipped.player_engine_sound != 0) == (options->player_engine_sound != 0),
                  options->player_engine_sound, &e) &&
        diff_int(d, "audio.player_engine_sound_volume_percent", shipped.engine_sound_volume_percent,
                 options->engine_sound_volume_percent, &e);
    return finish(config, d, ok, &e, message, size);
}

bool VekAppConfig_SetLiveAudioOptions(VekAppConfig* config, const int32_t* percent, char* message, size_t size)
{
    // The null test must come first because the value is read through the pointer. 0 and 100 pass,
    // while -1 and 101 are refused.
    if (!config || !percent || (uint32_t)*percent > 100u)
        return VekConfigRead_Fail(message, size, "invalid live audio settings");
    NimbraConfigFile* d = begin(config, message, size);
    if (!d) return false;
    NimbraConfigError e;
    return finish(config, d,
                  diff_int(d, "audio.music_ducking_volume_percent", config->shipped.music_ducking_volume_percent,
                           *percent, &e),
                  &e, message, size);
}

bool VekAppConfig_SetLaunchOptions(VekAppConfig* config, const VekLaunchOptions* o, char* message, size_t size)
{
    const char* const kInvalid = "invalid launch settings";
    // The backend has a lower bound of its own because its values do not start at 0, unlike the
    // others checked with is_choice.
    if (!o || !is_choice(o->flight_edition, 2) || !is_choice(o->frontend_edition, 2) ||
        o->midi_backend < VEK_MIDI_FLUIDSYNTH || o->midi_backend > VEK_MIDI_SC55 || !config)
        return VekConfigRead_Fail(message, size, "%s", kInvalid);
    // Each text needs a terminator within its buffer, because the document calls below receive it
    // as a plain string without a length.
    const char* const paths[] = {o->vek95_path, o->vek98_path, o->soundfont_file, o->sc55_rom_directory};
    for (const char* p : paths) {
        if (strnlen(p, VEK_CONFIG_PATH_SIZE) >= VEK_CONFIG_PATH_SIZE)
            return VekConfigRead_Fail(message, size, "%s", kInvalid);
    }
    if (!is_choice(o->model_source, 2) || !is_choice(o->music_source, 2))
        return VekConfigRead_Fail(message, size, "%s", kInvalid);
    // An empty ROM directory is refused only when both choices would need it. With the CD music
    // source, the same backend and an empty directory are accepted.
    if (o->music_source == VEK_MUSIC_OZMEL && o->midi_backend == VEK_MIDI_SC55 && o->sc55_rom_directory[0] == '\0')
        return VekConfigRead_Fail(message, size, "select an SC-55 ROM directory before closing settings");

    // Backend values count from 1, so the lookup subtracts one: 2 gives kBackends[1], "fm4_opl3".
    // The bounds checked above keep the index inside the table.
    static const char* const kBackends[] = {"fluidsynth", "fm4_opl3", "sc55"};
    static const char* const kEditions[] = {"vek95", "vek98"};
    NimbraConfigFile* d = begin(config, message, size);
    if (!d) return false;
    NimbraConfigError e;
    // Written outright, not by difference: once launch options are set, each of these keys stays
    // in the user document, and a later change of the shipped values does not move them.
    const bool ok =
        NimbraConfigFile_SetString(d, "paths.installations.vek95", o->vek95_path, &e) &&
        NimbraConfigFile_SetString(d, "paths.installations.vek98", o->vek98_path, &e) &&
        NimbraConfigFile_SetString(d, "audio.midi_backend", kBackends[o->midi_backend - 1], &e) &&
        NimbraConfigFile_SetString(d, "audio.fluidsynth.soundfont_file", o->soundfont_file, &e) &&
        NimbraConfigFile_SetString(d, "audio.sc55.rom_directory", o->sc55_rom_directory, &e) &&
        NimbraConfigFile_SetString(d, "frontend.version", kEditions[o->frontend_edition], &e) &&
        NimbraConfigFile_SetString(d, "flight.version", kEditions[o->flight_edition], &e) &&
        NimbraConfigFile_SetString(d, "flight.models.source",
                                   o->model_source == VEK_MODELS_REMASTERED ? "remastered" : "original", &e) &&
        NimbraConfigFile_SetBool(d, "audio.sb16_filter", o->sb16_filter ? 1 : 0, &e) &&
        NimbraConfigFile_SetString(d, "audio.music", o->music_source == VEK_MUSIC_VEK98_CD ? "vek98" : "ozmel", &e);
    return finish(config, d, ok, &e, message, size);
}

bool VekAppConfig_SetVideo(VekAppConfig* config, const VekVideoOptions* options, char* message, size_t size)
{
    if (!config || !options) return VekConfigRead_Fail(message, size, "%s", kUnavailable);
    // The shipped side is checked too, because write_video looks up texts for both.
    if (!video_in_range(options) || !video_in_range(&config->shipped.video))
        return VekConfigRead_Fail(message, size, "invalid video settings");
    NimbraConfigFile* d = begin(config, message, size);
    if (!d) return false;
    NimbraConfigError e;
    return finish(config, d, write_video(d, &config->shipped.video, options, &e), &e, message, size);
}

// Removes just the listed keys, so other settings of the same sections, such as
// render.shadows.cascade_count, keep the user's values.
bool VekAppConfig_RestoreVideo(VekAppConfig* config, char* message, size_t size)
{
    if (!config) return VekConfigRead_Fail(message, size, "%s", kUnavailable);
    NimbraConfigFile* d = begin(config, message, size);
    if (!d) return false;
    NimbraConfigError e;
    return finish(config, d, remove_keys(d, kVideoKeys, sizeof(kVideoKeys) / sizeof(kVideoKeys[0]), &e), &e,
                  message, size);
}

bool VekAppConfig_SetMouse(VekAppConfig* config, const VekMouseFlightOptions* options, char* message, size_t size)
{
    if (!config || !VekMouseFlight_OptionsValid(options))
        return VekConfigRead_Fail(message, size, "invalid mouse settings");
    const VekConfigSettings& s = config->shipped;
    NimbraConfigFile* d = begin(config, message, size);
    if (!d) return false;
    NimbraConfigError e;
    // Stored by difference. The modes are compared as texts, so two values that share a text count
    // as equal.
    const bool ok =
        diff_bool(d, "input.mouse_flight", (s.mouse_flight != 0) == (options->enabled != 0), options->enabled, &e) &&
        diff_text(d, "input.mouse_mode", mouse_mode_text(s.mouse_mode), mouse_mode_text(options->mode), &e) &&
        diff_int(d, "input.mouse_sensitivity", s.mouse_sensitivity, options->sensitivity, &e) &&
        diff_bool(d, "input.mouse_invert_y", (s.mouse_invert_y != 0) == (options->invert_y != 0), options->invert_y,
                  &e);
    return finish(config, d, ok, &e, message, size);
}

bool VekAppConfig_SetKeyboard(VekAppConfig* config, const VekKeyboardBindings* bindings, char* message, size_t size)
{
    if (!config) return VekConfigRead_Fail(message, size, "%s", kUnavailable);
    if (!bindings) return VekConfigRead_Fail(message, size, "invalid keyboard settings");
    NimbraConfigFile* d = begin(config, message, size);
    if (!d) return false;
    NimbraConfigError e;
    // The section is written whole (every action), so that a later change of the shipped
    // table moves none of the user's keys; bindings equal to the shipped ones are no
    // difference to keep, and the section goes as a restore removes it.
    bool shipped = false;
    // The count is checked before the table is sorted and compared, as both work on its entries. A
    // table that is too large stays marked as not shipped and goes to VekKeyboardConfig_Write,
    // whose result decides.
    if (bindings->count <= VEK_KEYBOARD_BINDINGS_MAX) {
        VekKeyboardBindings sorted = *bindings;
        // Sorting a copy leaves the caller's table alone and makes the order of the bindings
        // irrelevant. The comparison relies on the shipped table being in this same order.
        VekKeyboardMapping_Sort(&sorted);
        shipped = VekKeyboardMapping_Equal(&sorted, &config->shipped.keyboard);
    }
    return finish(config, d,
                  shipped ? NimbraConfigFile_Remove(d, "input.keyboard", &e) : VekKeyboardConfig_Write(d, bindings, &e),
                  &e, message, size);
}

bool VekAppConfig_RestoreKeyboard(VekAppConfig* config, char* message, size_t size)
{
    if (!config) return VekConfigRead_Fail(message, size, "%s", kUnavailable);
    NimbraConfigFile* d = begin(config, message, size);
    if (!d) return false;
    NimbraConfigError e;
    // Removes the whole section, which puts the shipped table back in force for every action.
    return finish(config, d, NimbraConfigFile_Remove(d, "input.keyboard", &e), &e, message, size);
}

bool VekAppConfig_SetController(VekAppConfig* config, const VekControllerOptions* options, char* message,
                                size_t size)
{
    if (!config) return VekConfigRead_Fail(message, size, "%s", kUnavailable);
    if (!options) return VekConfigRead_Fail(message, size, "invalid controller settings");
    // The validator receives the message buffer itself, so its own reason reaches the caller
    // instead of a general one.
    if (!VekControllerMapping_OptionsValid(options, message, size)) return false;
    NimbraConfigFile* d = begin(config, message, size);
    if (!d) return false;
    NimbraConfigError e;
    return finish(config, d, VekControllerConfig_Write(d, options, &e), &e, message, size);
}

bool VekAppConfig_SetShadows(VekAppConfig* config, const NimbraSceneShadowSettings* s, char* message, size_t size)
{
    if (!config || !s) return VekConfigRead_Fail(message, size, "%s", kUnavailable);
    // Checked here because the value indexes kFitTexts before any parse could refuse it. The other
    // fields are written as they come and judged in finish.
    if (!is_choice(s->fit_mode, 3)) return VekConfigRead_Fail(message, size, "invalid directional-shadow fit mode");
    NimbraConfigFile* d = begin(config, message, size);
    if (!d) return false;
    NimbraConfigError e;
    // Writes the full set of values, equal to the shipped ones or not. The mode and atlas size
    // share their keys with the video options, so whichever setter runs last decides them.
    const bool ok =
        NimbraConfigFile_SetString(d, "render.shadows.mode", s->mode != NIMBRA_SHADOW_MODE_OFF ? "pcf" : "off", &e) &&
        NimbraConfigFile_SetInt(d, "render.shadows.atlas_size", s->atlas_size, &e) &&
        NimbraConfigFile_SetInt(d, "render.shadows.cascade_count", s->cascade_count, &e) &&
        NimbraConfigFile_SetString(d, "render.shadows.fit_mode", kFitTexts[s->fit_mode], &e) &&
        set_float(d, "render.shadows.max_distance", s->max_distance, &e) &&
        set_float(d, "render.shadows.split_lambda", s->split_lambda, &e) &&
        NimbraConfigFile_SetBool(d, "render.shadows.explicit_splits", s->explicit_splits ? 1 : 0, &e) &&
        set_float(d, "render.shadows.split_1", s->split_1, &e) &&
        set_float(d, "render.shadows.split_2", s->split_2, &e) &&
        set_float(d, "render.shadows.split_3", s->split_3, &e) &&
        NimbraConfigFile_SetInt(d, "render.shadows.filter_quality", s->filter_quality, &e) &&
        set_float(d, "render.shadows.filter_radius", s->filter_radius, &e) &&
        NimbraConfigFile_SetBool(d, "render.shadows.contact_hardening", s->contact_hardening ? 1 : 0, &e) &&
        set_float(d, "render.shadows.light_angular_radius_degrees", s->light_angular_radius_degrees,
                                  &e) &&
        set_float(d, "render.shadows.max_filter_radius", s->max_filter_radius, &e) &&
        set_float(d, "render.shadows.pcss_min_filter_radius", s->pcss_min_filter_radius, &e) &&
        set_float(d, "render.shadows.normal_bias_texels", s->normal_bias_texels, &e) &&
        set_float(d, "render.shadows.depth_bias_texels", s->depth_bias_texels, &e) &&
        set_float(d, "render.shadows.transition_fraction", s->transition_fraction, &e) &&
        set_float(d, "render.shadows.distance_fade_fraction", s->distance_fade_fraction, &e) &&
        NimbraConfigFile_SetBool(d, "render.shadows.debug_cascades", s->debug_cascades ? 1 : 0, &e);
    return finish(config, d, ok, &e, message, size);
}

bool VekAppConfig_RestoreShadows(VekAppConfig* config, char* message, size_t size)
{
    if (!config) return VekConfigRead_Fail(message, size, "%s", kUnavailable);
    NimbraConfigFile* d = begin(config, message, size);
    if (!d) return false;
    NimbraConfigError e;
    // Drops the whole section, including the mode and atlas size that VekAppConfig_SetVideo may
    // have stored there.
    return finish(config, d, NimbraConfigFile_Remove(d, "render.shadows", &e), &e, message, size);
}

bool VekAppConfig_SetSsao(VekAppConfig* config, const NimbraSceneSsaoSettings* s, char* message, size_t size)
{
    if (!config || !s) return VekConfigRead_Fail(message, size, "%s", kUnavailable);
    NimbraConfigFile* d = begin(config, message, size);
    if (!d) return false;
    NimbraConfigError e;
    // Stored whole, not by difference. The quality key is also one of the video keys, so a later
    // VekAppConfig_SetVideo can change or remove it.
    const bool ok = NimbraConfigFile_SetInt(d, "render.ssao.quality", s->quality, &e) &&
                    set_float(d, "render.ssao.intensity", s->intensity, &e) &&
                    set_float(d, "render.ssao.power", s->power, &e) &&
                    set_float(d, "render.ssao.radius_view", s->radius_view, &e) &&
                    set_float(d, "render.ssao.bias_view", s->bias_view, &e) &&
                    set_float(d, "render.ssao.direct", s->direct, &e) &&
                    NimbraConfigFile_SetBool(d, "render.ssao.debug_viz", s->debug_viz ? 1 : 0, &e) &&
                    set_float(d, "render.ssao.min_screen_frac", s->min_screen_frac, &e) &&
                    set_float(d, "render.ssao.max_screen_frac", s->max_screen_frac, &e) &&
                    set_float(d, "render.ssao.sample_jitter", s->sample_jitter, &e);
    return finish(config, d, ok, &e, message, size);
}

bool VekAppConfig_RestoreSsao(VekAppConfig* config, char* message, size_t size)
{
    if (!config) return VekConfigRead_Fail(message, size, "%s", kUnavailable);
    NimbraConfigFile* d = begin(config, message, size);
    if (!d) return false;
    NimbraConfigError e;
    // Takes the quality chosen through the video options away along with the rest of the section.
    return finish(config, d, NimbraConfigFile_Remove(d, "render.ssao", &e), &e, message, size);
}

bool VekAppConfig_SetPbrGlobals(VekAppConfig* config, const VekPbrGlobals* p, char* message, size_t size)
{
    if (!config || !p) return VekConfigRead_Fail(message, size, "%s", kUnavailable);
    NimbraConfigFile* d = begin(config, message, size);
    if (!d) return false;
    NimbraConfigError e;
    // The indices follow the order of kPbrKeys, which VekAppConfig_RestorePbrGlobals walks to
    // remove the same four keys.
    const bool ok =
        set_float(d, kPbrKeys[0], p->light_intensity, &e) &&
        set_float(d, kPbrKeys[1], p->global_specular_multiplier, &e) &&
        set_float(d, kPbrKeys[2], p->light_wrap, &e) &&
        NimbraConfigFile_SetBool(d, kPbrKeys[3], p->geometric_specular_adaptation ? 1 : 0, &e);
    return finish(config, d, ok, &e, message, size);
}

bool VekAppConfig_RestorePbrGlobals(VekAppConfig* config, char* message, size_t size)
{
    if (!config) return VekConfigRead_Fail(message, size, "%s", kUnavailable);
    NimbraConfigFile* d = begin(config, message, size);
    if (!d) return false;
    NimbraConfigError e;
    // Removes the keys by name and not the section, so anything else stored under "pbr" survives.
    return finish(config, d, remove_keys(d, kPbrKeys, sizeof(kPbrKeys) / sizeof(kPbrKeys[0]), &e), &e, message,
                  size);
}

bool VekAppConfig_Save(NimbraVfs* vfs, VekAppConfig* config, char* message, size_t size)
{
    // Having nothing to write counts as success, and so does a missing configuration, so callers
    // can save unconditionally.
    if (!config || !config->dirty) return true;
    if (!vfs) return VekConfigRead_Fail(message, size, "%s:0:0: Could not save your settings. Try again.", kConfigPath);
    const NimbraConfigNode* root = NimbraConfigFile_Root(config->user_document);
    // A document with "version" as its sole key holds no setting of the user's, so its file is
    // removed instead of written. The count is tested first, so that a key at index 0 is known to
    // exist.
    if (NimbraConfigNode_MapCount(root) == 1 && strcmp(NimbraConfigNode_MapKeyAt(root, 0), "version") == 0) {
        // A file that is already absent needs no removal and counts as success; only a removal
        // that fails is reported.
        if (NimbraVfs_Exists(vfs, kUserRoot, kConfigPath) && !NimbraVfs_Remove(vfs, kUserRoot, kConfigPath))
            return VekConfigRead_Fail(message, size, "could not remove empty user config.yaml (%s)", Nimbra_GetError());
    } else {
        NimbraConfigError error;
        // The position is given as 0:0 because the failure concerns the file as a whole and not a
        // node in it.
        if (!NimbraConfigFile_SaveYaml(vfs, config->user_document, &error))
            return VekConfigRead_Fail(message, size, "%s:%d:%d: %s", error.path[0] ? error.path : kConfigPath, 0, 0,
                                      error.message);
    }
    // Reached only after a successful write or removal. A failed save returns earlier with the
    // flag still set, so the next call tries again.
    config->dirty = 0;
    return true;
}
