/*
 * Forwards the five WinMM entry points through a replaceable table of functions, which starts as
 * the built-in emulation and is never a null pointer. The built-in table answers every MCI message
 * with an error and offers one auxiliary device, number 0, whose volume is a stored 32-bit value.
 * The place of the tracks is configured separately and kept in statics until shutdown clears it.
 */
#include "vek98/dx/nimbra_winmm.h"

#include <cstring>

// Until the track player is built the "cdaudio" device cannot open (the tracks' place
// is kept for it), and the one auxiliary CD-audio device only remembers its volume.
namespace {
NimbraVfs* s_vfs;
int32_t s_root;
char s_folder[NIMBRA_WINMM_FOLDER_MAX];
uint32_t s_aux_volume = 0xFFFFFFFFu;

MCIERROR emu_send_command(MCIDEVICEID, uint32_t message, uintptr_t, uintptr_t)
{
    // No open succeeds, so no device ID is ever handed out and any other message can only name an
    // invalid one.
    return message == MCI_OPEN ? MCIERR_DEVICE_NOT_READY : MCIERR_INVALID_DEVICE_ID;
}

uint32_t emu_aux_count(void)
{
    return 1;
}

uint32_t emu_aux_caps(uintptr_t device, AUXCAPSA* caps, uint32_t size)
{
    if (device != 0) return MMSYSERR_BADDEVICEID;
    if (caps == nullptr || size < sizeof(AUXCAPSA)) return MMSYSERR_INVALPARAM;
    std::memset(caps, 0, sizeof(*caps));
    std::strcpy(caps->szPname, "CD Audio");
    caps->wTechnology = AUXCAPS_CDAUDIO;
    caps->dwSupport = AUXCAPS_VOLUME;
    return MMSYSERR_NOERROR;
}

uint32_t emu_aux_get_volume(uint32_t device, uint32_t* volume)
{
    if (device != 0) return MMSYSERR_BADDEVICEID;
    if (volume == nullptr) return MMSYSERR_INVALPARAM;
    *volume = s_aux_volume;
    return MMSYSERR_NOERROR;
}

uint32_t emu_aux_set_volume(uint32_t device, uint32_t volume)
{
    if (device != 0) return MMSYSERR_BADDEVICEID;
    s_aux_volume = volume;
    return MMSYSERR_NOERROR;
}

const NimbraWinmmOps kEmulation = {emu_send_command, emu_aux_count, emu_aux_caps, emu_aux_get_volume,
                                   emu_aux_set_volume};
const NimbraWinmmOps* s_ops = &kEmulation;
} // namespace

bool NimbraWinmm_ConfigureCdAudio(const NimbraWinmmCdAudio* config)
{
    if (!config || !config->vfs || !config->folder) return false;
    size_t length = strlen(config->folder);
    // The array must also hold the terminator: 511 characters fit, 512 are refused, and a refusal
    // leaves the earlier configuration untouched.
    if (length >= NIMBRA_WINMM_FOLDER_MAX) return false;
    s_vfs = config->vfs;
    s_root = config->root;
    memcpy(s_folder, config->folder, length + 1);
    return true;
}

// The table chosen with NimbraWinmm_SetOps stays in place; only the track place and the volume are
// reset.
void NimbraWinmm_Shutdown(void)
{
    s_vfs = nullptr;
    s_root = 0;
    s_folder[0] = '\0';
    s_aux_volume = 0xFFFFFFFFu;
}

void NimbraWinmm_SetOps(const NimbraWinmmOps* ops)
{
    // The pointer is kept, not a copy, so the table must outlive its use.
    s_ops = ops != nullptr ? ops : &kEmulation;
}

MCIERROR mciSendCommandA(MCIDEVICEID device, uint32_t message, uintptr_t flags, uintptr_t param)
{
    return s_ops->send_command(device, message, flags, param);
}

uint32_t auxGetNumDevs(void)
{
    return s_ops->aux_count();
}

uint32_t auxGetDevCapsA(uintptr_t device, AUXCAPSA* caps, uint32_t size)
{
    return s_ops->aux_caps(device, caps, size);
}

uint32_t auxGetVolume(uint32_t device, uint32_t* volume)
{
    return s_ops->aux_get_volume(device, volume);
}

uint32_t auxSetVolume(uint32_t device, uint32_t volume)
{
    return s_ops->aux_set_volume(device, volume);
}
