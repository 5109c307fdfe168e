// The DirectX emulation layer (src/dx/): DirectX 5 (DirectDraw over the platform's
// pixel surfaces, Direct3D with execute buffers replayed as GPU draws, DirectSound over
// the platform mixer) and WinMM (CD audio from Ogg tracks through FFmpeg, its only
// user), so the VEK98 code runs on the platform unchanged. It sits below the game and
// uses the platform only; the interfaces are declared in dx5_types.h and
// nimbra_win32_audio.h.
//
// The few object-model basics every emulated DirectX interface shares: result codes,
// interface identifiers and their comparison. Objects are records whose first field
// points at their operations table (slots in the published order, absent slots
// null), followed by a 32-bit reference count.
#pragma once

#include <cstdint>

typedef int32_t HRESULT;

// An interface identifier: 16 bytes, three little fields and eight bytes.
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16, "an interface identifier is 16 bytes");
typedef GUID IID;

// True when both are given and equal field by field.
inline bool Nimbra_GuidEqual(const GUID* a, const GUID* b)
{
    if (a == nullptr || b == nullptr) return false;
    if (a->Data1 != b->Data1 || a->Data2 != b->Data2 || a->Data3 != b->Data3) return false;
    for (int i = 0; i < 8; ++i) {
        if (a->Data4[i] != b->Data4[i]) return false;
    }
    return true;
}
