// The DirectX 5 emulation's switch for the classic flight picture: while it is
// suppressed (the remastered flight covers the whole picture) the DirectX 5 path
// does not draw the classic flight frame. Until the emulation is built the switch is
// only remembered. Main thread only.
#pragma once

#include <cstdint>

void NimbraDx5_SetClassicFlightRenderingSuppressed(bool suppressed);
bool NimbraDx5_IsClassicFlightRenderingSuppressed(void);

// The presentation rectangle of the classic picture: x, y, width, height.
typedef void (*NimbraDx5PresentationRectFn)(int32_t out[4], void* context, int32_t default_width,
                                            int32_t default_height);
typedef void (*NimbraDx5PresentNotifyFn)(void* context);

struct NimbraDx5Config {
    void* context;
    NimbraDx5PresentationRectFn presentation_rect;
    NimbraDx5PresentNotifyFn present_notify;
};

// Installs the emulation's context and callbacks; null removes them.
void NimbraDx5_Configure(const NimbraDx5Config* config);
void NimbraDx5_Shutdown(void);
// Ends the emulated DirectDraw frame: commits a pending present and resubmits the
// last presented classic frame.
void NimbraDx5_EndFrame(void);
// Forgets the retained classic presentation.
void NimbraDx5_ResetPresentationState(void);
