// Live option modules: the settings window changes options while the game runs, and
// each group of options has a module that keeps apart what is in effect now (the
// current value), what was last saved, and for the launch options what was in effect
// when the program started. A change is checked and applied at once through the apply
// callback; saving happens later, on a flush, through the persist callback. The
// modules: flight options, audio options (music ducking), mouse flight options,
// in-flight settings and launch options; the video options have their own header.
//
// Every module offers Configure, Shutdown, Get, Set and Flush:
// - Configure clears the module, checks the initial value and the required
//   callbacks, and makes the value both current and saved.
// - Get copies the current value (nothing when not configured or given no output).
// - Set is false when not configured, given no value or the value fails the checks;
//   true without any effect when it equals the current value; otherwise the apply
//   step, and on success the value becomes current and the module is unsaved while
//   it differs from the saved value. A failed apply keeps the current value.
// - Flush is true when not configured or nothing is unsaved; otherwise the persist
//   step, which on success makes the current value the saved one. A failed persist
//   keeps the module unsaved.
// A module that is not configured ignores every call. Main thread only.
#pragma once

#include "app/vek_config_setters.h"
#include "app/vek_inflight_options.h"
#include "app/vek_mouse_flight.h"

#include <cstddef>
#include <cstdint>

struct VekAppConfig;

// The callbacks of a module of value type T: apply(current, new, context, message,
// size) -> bool; persist(value, context, message, size) -> bool. The context is the
// one given to Configure (the application's configuration).
typedef bool (*VekFlightOptionsApply)(const VekLiveFlightOptions* current, const VekLiveFlightOptions* next,
                                      VekAppConfig* context, char* message, size_t size);
typedef bool (*VekFlightOptionsPersist)(const VekLiveFlightOptions* value, VekAppConfig* context, char* message,
                                        size_t size);
typedef bool (*VekAudioOptionsApply)(const int32_t* current, const int32_t* next, VekAppConfig* context,
                                     char* message, size_t size);
typedef bool (*VekAudioOptionsPersist)(const int32_t* value, VekAppConfig* context, char* message, size_t size);
typedef bool (*VekMouseOptionsApply)(const VekMouseFlightOptions* current, const VekMouseFlightOptions* next,
                                     VekAppConfig* context, char* message, size_t size);
typedef bool (*VekMouseOptionsPersist)(const VekMouseFlightOptions* value, VekAppConfig* context, char* message,
                                       size_t size);
typedef bool (*VekLaunchOptionsPersist)(const VekLaunchOptions* value, VekAppConfig* context, char* message,
                                        size_t size);

// Flight options: renderer below 2, update rate at most 2, engine volume at most 100.
bool VekFlightOptions_Configure(const VekLiveFlightOptions* initial, VekFlightOptionsApply apply,
                                VekFlightOptionsPersist persist, VekAppConfig* context);
void VekFlightOptions_Shutdown(void);
void VekFlightOptions_Get(VekLiveFlightOptions* out);
bool VekFlightOptions_Set(const VekLiveFlightOptions* value, char* message, size_t size);
bool VekFlightOptions_Flush(char* message, size_t size);

// Audio options: the music ducking percent, at most 100.
bool VekAudioOptions_Configure(const int32_t* initial, VekAudioOptionsApply apply, VekAudioOptionsPersist persist,
                               VekAppConfig* context);
void VekAudioOptions_Shutdown(void);
void VekAudioOptions_Get(int32_t* out);
bool VekAudioOptions_Set(const int32_t* value, char* message, size_t size);
bool VekAudioOptions_Flush(char* message, size_t size);

// Mouse flight options, checked by VekMouseFlight_OptionsValid.
bool VekMouseOptions_Configure(const VekMouseFlightOptions* initial, VekMouseOptionsApply apply,
                               VekMouseOptionsPersist persist, VekAppConfig* context);
void VekMouseOptions_Shutdown(void);
void VekMouseOptions_Get(VekMouseFlightOptions* out);
bool VekMouseOptions_Set(const VekMouseFlightOptions* value, char* message, size_t size);
bool VekMouseOptions_Flush(char* message, size_t size);

// In-flight settings: each volume at most 16. Applied through the in-flight options
// ("invalid in-flight options", "could not apply in-flight options") and persisted
// by writing "options.cfg".
bool VekInflightSettings_Configure(const VekInflightSettings* initial);
void VekInflightSettings_Shutdown(void);
void VekInflightSettings_Get(VekInflightSettings* out);
bool VekInflightSettings_Set(const VekInflightSettings* value, char* message, size_t size);
bool VekInflightSettings_Flush(char* message, size_t size);

// Launch options: each path terminated within 1024 characters, editions and model
// source below 2, MIDI back end 1..3, music source below 2. No apply step: the
// values take effect on the next flight or after a restart.
bool VekLaunchOptions_Configure(const VekLaunchOptions* initial, VekLaunchOptionsPersist persist,
                                VekAppConfig* context);
void VekLaunchOptions_Shutdown(void);
void VekLaunchOptions_Get(VekLaunchOptions* out);
bool VekLaunchOptions_Set(const VekLaunchOptions* value);
bool VekLaunchOptions_Flush(char* message, size_t size);
// The current options differ from the start-up ones in what the start-up takes from
// them: an installation path, the frontend edition, the model source, the SB16 filter
// or the music source, and while the music engine plays, its MIDI back end and that
// back end's SoundFont file or SC-55 ROM folder (the other back ends' files count for
// nothing). The flight edition alone never needs a restart. False when not
// configured.
bool VekLaunchOptions_RestartRequired(void);
