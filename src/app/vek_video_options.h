// The live module of the video options (see vek_live_options.h for the contract the
// modules share), and the normalisation every new set of video options goes through
// before it is compared or applied. Besides the current and saved options the module
// keeps the shipped defaults, which RestoreDefaults sets. Main thread only.
#pragma once

#include "app/vek_app_config.h"

#include <cstddef>

// apply(current, new, context, message, size): the new options take effect.
typedef bool (*VekVideoOptionsApply)(const VekVideoOptions* current, const VekVideoOptions* next,
                                     VekAppConfig* context, char* message, size_t size);
typedef bool (*VekVideoOptionsPersist)(const VekVideoOptions* value, VekAppConfig* context, char* message,
                                       size_t size);

// Both option sets must pass the checks (gamma and starfield style at most 2, a paper
// white that is not auto finite and above 0); all three copies are normalised.
bool VekVideoOptions_Configure(const VekVideoOptions* defaults, const VekVideoOptions* initial,
                               VekVideoOptionsApply apply, VekVideoOptionsPersist persist, VekAppConfig* context);
void VekVideoOptions_Shutdown(void);
void VekVideoOptions_Get(VekVideoOptions* out);
// Checks, normalises a copy, and applies it unless it equals the current options.
bool VekVideoOptions_Set(const VekVideoOptions* value, char* message, size_t size);
bool VekVideoOptions_Flush(char* message, size_t size);
// A set with the shipped defaults.
bool VekVideoOptions_RestoreDefaults(char* message, size_t size);

// In this order: SSAO quality 0..2; shadow atlas 1024, 2048, 4096 or 8192, else 4096;
// a temporal mode above 4 becomes 1; sharpness 0..1 (not finite: 0); motion blur
// quality 0..2; shutter 0..8 (not finite: 0); MSAA 2, 4 or 8 forces temporal
// upscaling off, any other MSAA value becomes 1; an automatic paper white has 0 nits.
void VekVideoOptions_VideoOptionsNormalize(VekVideoOptions* options);
// All 14 fields equal; the floats compare as numbers, so a NaN is never equal.
bool VekVideoOptions_VideoOptionsEqual(const VekVideoOptions* a, const VekVideoOptions* b);
