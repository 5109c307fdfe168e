// How a VEK98 frame reaches the window. A frame the VEK98 code presents (a flip,
// or a blit onto the primary) is not drawn at once: it is retained (a copy of a
// software surface, or the shown GPU target of a Direct3D surface) and submitted
// as a presentation layer once per display frame by NimbraDx5_EndFrame, until the
// next one is presented. While the remastered flight draws the picture itself the
// classic flight rendering is switched off: GPU presents then only wait, and the
// VEK98 code keeps running against CPU pixels. A serial counts the classic frames
// presented. Main thread only.
#pragma once

#include <cstdint>

#include "platform/nimbra_present.h"
#include "dx/dx5_types.h"

struct NimbraSurface;

// The presentation rectangle for a classic picture of width x height: x, y,
// width, height in logical presentation units.
typedef void (*NimbraDx5PresentationRectFn)(int32_t out[4], void* context, int32_t width, int32_t height);
// Told of every classic frame presented, with its size.
typedef void (*NimbraDx5PresentNotifyFn)(void* context, int32_t width, int32_t height);

struct NimbraDx5Config {
    void* context;
    NimbraDx5PresentationRectFn presentation_rect; // may be null
    NimbraDx5PresentNotifyFn present_notify;       // may be null
};

// Installs the context and callbacks (copied); null removes them.
void NimbraDx5_Configure(const NimbraDx5Config* config);
// The callback's rectangle, or (0, 0, width, height) without one.
NimbraRectI NimbraDx5_PresentationRect(int32_t width, int32_t height);
// Calls the notify callback when there is one.
void NimbraDx5_NotifyPresent(int32_t width, int32_t height);
// Shuts the Direct3D emulation down, resets the presentation state, destroys the
// retained surface and clears the configuration.
void NimbraDx5_Shutdown(void);

// Once per display frame while the classic display uses this path: commits a
// present that waited while rendering was switched off (without a second notify),
// then submits the last presented frame again. Nothing while switched off.
void NimbraDx5_EndFrame(void);
// Submits the last presented frame now, switched off or not.
void NimbraDx5_ForceSubmitRetainedFrame(void);

// Stores flag != 0 and returns it.
int32_t NimbraDx5_SetClassicFlightRenderingSuppressed(int32_t flag);
int32_t NimbraDx5_IsClassicFlightRenderingSuppressed(void);
// Classic frames presented since the last reset.
uint64_t NimbraDx5_GetClassicFlightFrameSerial(void);
// Last presented, switched-off flag, pending present and serial back to 0; the
// retained surface stays. Called when the classic display leaves this path.
void NimbraDx5_ResetPresentationState(void);
// Destroys the retained surface.
void DDShim_ReleasePresentationResources(void);

// --- Services of the emulation's other modules ------------------------------------

// Presents a surface: one with a draw target as a GPU present of `kind` (0 a blit
// onto the primary, 1 a flip), any other by the software path. 0 when the present
// failed and requested a fatal renderer error.
int32_t DDShim_PresentSurface(IDirectDrawSurface* surface, int32_t kind);
// Called by a surface's destruction: when it is the last presented surface, that
// record and the pending present are cleared.
void DDShim_ForgetSurface(const IDirectDrawSurface* surface);

// --- Inspection (tests, diagnostics) -------------------------------------------------

struct NimbraDx5State {
    uint64_t serial;
    int32_t suppressed;
    int32_t pending;
    int32_t pending_kind; // 0 blit to the primary, 1 flip
    const IDirectDrawSurface* last_presented;
    const NimbraSurface* retained;
};
void NimbraDx5_GetState(NimbraDx5State* out);
