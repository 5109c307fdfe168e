// What the settings window and its Game, Video, Audio and Mouse pages change outside
// themselves: the window mode, the remaster presentation, the flight profile, the
// music ducking, the mouse flight, the configuration's writers and its save, and the
// platform's answers the pages show (HDR output, MIDI back ends, the validators).
// The window calls only these slots, so every outside effect of a page happens at
// the moment the page chooses. The application's own functions are installed unless
// another table is; every slot is required and is called on the main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct VekAppConfig;
struct VekFlightProfile;
struct VekLaunchOptions;
struct VekLiveFlightOptions;
struct VekMouseFlightOptions;
struct VekRemasterVideoOptions;
struct VekVideoOptions;

// A seam for tests: the window's only way out of itself, so a test table can record every effect.
struct VekSettingsHost {
    // Switches the window mode; false when the platform refuses (nothing changed).
    bool (*set_fullscreen)(bool on);
    // Hands the remaster the video options less fullscreen; false when it is not running.
    bool (*apply_video)(const VekRemasterVideoOptions* options);
    // The aspect correction of the 320x200 scenes; false when the remaster is not running.
    bool (*set_aspect_correction)(bool on);
    // The flight profile in effect (its edition decides what applies live); never null.
    const VekFlightProfile* (*flight_profile)(void);
    // The four live flight settings; each false when the profile refuses it.
    bool (*set_vek98_renderer)(uint32_t renderer);
    // The flight update rate (VEK_UPDATE_RATE_*).
    bool (*set_update_rate)(uint32_t rate);
    // The player's own engine sound on or off.
    bool (*set_engine_sound)(bool on);
    // The engine sound's volume, 0..100.
    bool (*set_engine_volume)(int32_t percent);
    // Queues the next flight's profile; false for a profile it refuses.
    bool (*request_flight)(const VekFlightProfile* profile);
    // The music volume while speech plays, 0..100; false when refused.
    bool (*set_ducking)(uint32_t percent);
    // Makes the options the mouse flight's; always takes valid options.
    void (*set_mouse)(const VekMouseFlightOptions* options);
    // HDR output is active now.
    bool (*output_hdr)(void);
    // Asks the frame loop to end the program.
    void (*request_quit)(void);
    // A MIDI back end of that id can be created here.
    bool (*midi_available)(uint32_t kind);
    // The validators of the SoundFont file and the SC-55 ROM folder; false with a reason.
    bool (*validate_soundfont)(const char* path, char* message, size_t size);
    // The folder must hold a romset the SC-55 back end can use.
    bool (*validate_sc55)(const char* folder, char* message, size_t size);
    // The configuration's writers (app/vek_config_setters.h): each false with a
    // one-line reason, nothing changed.
    bool (*set_video)(VekAppConfig* config, const VekVideoOptions* options, char* message, size_t size);
    // Removes the video keys, so the shipped values apply again.
    bool (*restore_video)(VekAppConfig* config, char* message, size_t size);
    // The live flight options, stored whatever the shipped values.
    bool (*set_live_flight)(VekAppConfig* config, const VekLiveFlightOptions* options, char* message, size_t size);
    // The ducking percent, stored whatever the shipped value.
    bool (*set_live_audio)(VekAppConfig* config, const int32_t* percent, char* message, size_t size);
    // The mouse keys, by difference from the shipped settings.
    bool (*set_mouse_config)(VekAppConfig* config, const VekMouseFlightOptions* options, char* message,
                             size_t size);
    // Next-flight and restart choices; with the SC-55 music back end the ROM folder must be given.
    bool (*set_launch)(VekAppConfig* config, const VekLaunchOptions* options, char* message, size_t size);
    // Writes "config.yaml" to user storage when it changed; false with the reason.
    bool (*save)(VekAppConfig* config, char* message, size_t size);
    // Withholds the keyboard from the game while the window is open.
    void (*block_keyboard)(void);
    // Holds the controller mapping while the window is open, and lets it go again.
    void (*suspend_mapping)(void);
    // Called once for each suspend_mapping, when the window closes.
    void (*resume_mapping)(void);
};

// Installs a table (copied); null puts the application's own functions back.
void VekSettingsHost_Install(const VekSettingsHost* host);
// The table in use; never null.
const VekSettingsHost* VekSettingsHost_Get(void);
// The application's own table.
const VekSettingsHost* VekSettingsHost_Application(void);
