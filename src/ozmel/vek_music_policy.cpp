/*
 * Holds one audio configuration and answers from it where music comes from; a source other than 0
 * or 1 makes both tests false.
 */
#include "ozmel/vek_music_policy.h"

namespace {
VekAudioConfig s_config;
} // namespace

// Pointers are copied as they are, so the path and romset must outlive their use here.
void VekAudio_Configure(const VekAudioConfig* config) { s_config = config ? *config : VekAudioConfig{}; }
const VekAudioConfig* VekAudio_Config(void) { return &s_config; }
uint32_t VekMusicPolicy_Source(void) { return s_config.music_source; }
bool VekMusicPolicy_UsesOzmel(void) { return VekMusicPolicy_Source() == 0; }
bool VekMusicPolicy_UsesVek98(void) { return VekMusicPolicy_Source() == 1; }
