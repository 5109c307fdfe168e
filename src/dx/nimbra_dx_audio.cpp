/*
 * Holds one atomic pointer to the table of mixer calls in force, which starts at the platform's
 * table and returns to it when null is set.
 */
#include "dx/nimbra_dx_audio.h"

#include <atomic>

namespace {

// Filled by position, so the order must match the members of NimbraDxAudioOps. Neighbours of the
// same type, such as gain and pan, could be swapped without a compile error.
const NimbraDxAudioOps kPlatform = {
    Nimbra_AudioClipCreateMutable,  Nimbra_AudioClipWrite,          Nimbra_AudioClipDestroy,
    Nimbra_AudioVoicePlayFrom,      Nimbra_AudioVoicePlay3DFrom,    Nimbra_AudioVoiceSetGain,
    Nimbra_AudioVoiceSetPan,        Nimbra_AudioVoiceSetPitch,      Nimbra_AudioVoiceSet3DPosition,
    Nimbra_AudioVoiceSet3DVelocity, Nimbra_AudioVoiceSetLooping,    Nimbra_AudioVoiceSetPosition,
    Nimbra_AudioVoiceGetCursors,    Nimbra_AudioVoiceIsPlaying,     Nimbra_AudioVoiceStop,
    Nimbra_AudioVoiceStopAndGetPosition, Nimbra_AudioSetListener,   Nimbra_AudioSetDistanceModel,
    Nimbra_AudioStreamOpen,         Nimbra_AudioStreamWrite,        Nimbra_AudioStreamWaitWritable,
    Nimbra_AudioStreamPlay,         Nimbra_AudioStreamPause,        Nimbra_AudioStreamFlush,
    Nimbra_AudioStreamSetGain,      Nimbra_AudioStreamClose,
};

// Read by the CD-audio worker as well as the main thread.
std::atomic<const NimbraDxAudioOps*> s_ops{&kPlatform};

} // namespace

const NimbraDxAudioOps* NimbraDxAudio_Ops(void)
{
    return s_ops.load(std::memory_order_acquire);
}

const NimbraDxAudioOps* NimbraDxAudio_PlatformOps(void)
{
    return &kPlatform;
}

void NimbraDxAudio_SetOps(const NimbraDxAudioOps* ops)
{
    // The release store pairs with the acquire load in NimbraDxAudio_Ops. Only the pointer is
    // kept, so the table must outlive its use.
    s_ops.store(ops != nullptr ? ops : &kPlatform, std::memory_order_release);
}
