/*
 * Hands the classic picture to the frontend or the flight and remembers the owner in s_owner. A
 * hand-over selects the library's video back end first and calls became_owner last, so a failed
 * one leaves the recorded owner as it was. The game reaches these functions through the slots
 * filled at the end. The output kind and the dimensions are worked out from the owner and the
 * profile at each call, so they follow a hand-over at once.
 */
#include "app/vek_classic_display.h"

#include "app/vek_classic_framebuffer.h"
#include "game/frontend/vek_frontend_globals.h"
#include "game/render/vek_flight_resolution.h"
#include "ravik/xcursor.h"
#include "ravik/xvesa.h"
#include "services/vek_profile.h"
#include "vek98/vek98_display.h"

namespace {

int32_t s_owner = VEK_CLASSIC_OWNER_FRONTEND;

// Runs even when the owner stays the same, so a mode change within the flight also drops the
// captured frame.
void became_owner(int32_t owner)
{
    s_owner = owner;
    VekClassicFramebuffer_InvalidatePresentedVga();
    xcursor_port_Set_External_Presentation(owner == VEK_CLASSIC_OWNER_FRONTEND);
}

} // namespace

// Leaves the cursor's presentation setting alone, unlike became_owner.
void VekClassicDisplay_Reset(void)
{
    s_owner = VEK_CLASSIC_OWNER_FRONTEND;
    VekClassicFramebuffer_InvalidatePresentedVga();
}

bool VekClassicDisplay_FrontendActive(void) { return s_owner == VEK_CLASSIC_OWNER_FRONTEND; }
bool VekClassicDisplay_UsesExternalCursor(void) { return s_owner == VEK_CLASSIC_OWNER_FRONTEND; }

bool VekClassicDisplay_InitializeFrontend(void)
{
    if (!ravik_port_Set_Initial_Video_Backend(VekProfile_UsesVek98Frontend() ? RAVIK_VIDEO_BACKEND_PLATFORM
                                                                              : RAVIK_VIDEO_BACKEND_SOFTWARE))
        return false;
    became_owner(VEK_CLASSIC_OWNER_FRONTEND);
    return true;
}

namespace {

bool activate_frontend(void)
{
    bool vek98 = VekProfile_UsesVek98Frontend();
    uint16_t mode = frontResolution;
    if (!ravik_port_Select_Video_Backend(vek98 ? RAVIK_VIDEO_BACKEND_PLATFORM : RAVIK_VIDEO_BACKEND_SOFTWARE, mode))
        return false;
    // Selecting the back end is not enough for VEK98: unless the display reports the requested
    // mode, the owner is not changed.
    if (vek98 && g_displayMode != mode) return false;
    became_owner(VEK_CLASSIC_OWNER_FRONTEND);
    return true;
}

uint16_t flight_mode(void)
{
    const VekFlightProfile* flight = VekProfile_Flight();
    if (flight->flight_edition == 1) return flight->vek98_renderer == 1 ? 511 : 273;
    return f_res == 1 ? 257 : 19;
}

bool activate_flight_mode(uint16_t mode)
{
    bool vek98 = VekProfile_UsesVek98Logic();
    // Stored before the back end is selected, so the new mode stays recorded even when the
    // activation fails.
    flightResolution = mode;
    if (!ravik_port_Select_Video_Backend(vek98 ? RAVIK_VIDEO_BACKEND_PLATFORM : RAVIK_VIDEO_BACKEND_SOFTWARE, mode))
        return false;
    if (vek98) {
        if (g_displayMode != mode) return false;
        // Must run before became_owner, while s_owner still names the previous owner. A mode
        // change from flight to flight skips the clear.
        if (s_owner == VEK_CLASSIC_OWNER_FRONTEND) FrontendDisplay_ClearSurface(g_flightOffscreenSurface);
    }
    became_owner(VEK_CLASSIC_OWNER_FLIGHT);
    return true;
}

} // namespace

bool VekClassicDisplay_ActivateFlight(void) { return activate_flight_mode(flight_mode()); }

int32_t VekClassicDisplay_OutputKind(void)
{
    // The two owners ask different profile questions, so the kind can change at a hand-over
    // although the profile did not.
    if (s_owner == VEK_CLASSIC_OWNER_FLIGHT) return VekProfile_UsesVek98Logic() ? 1 : 0;
    return VekProfile_UsesVek98Frontend() ? 1 : 0;
}

namespace {

bool uses_dx5(void) { return VekClassicDisplay_OutputKind() == 1; }

void dimensions(int32_t* width, int32_t* height)
{
    int32_t w = 0, h = 0;
    if (VekClassicDisplay_OutputKind() == 1) {
        w = g_surfaceWidth;
        h = g_surfaceHeight;
    } else {
        VekClassicFrame frame;
        // Without a picture the size stays 0 by 0.
        if (VekClassicFramebuffer_Current(&frame)) {
            w = frame.width;
            h = frame.height;
        }
    }
    if (width) *width = w;
    if (height) *height = h;
}

} // namespace

void VekClassicDisplay_FillGameShell(VekGameShell* shell)
{
    shell->activate_frontend_display = activate_frontend;
    shell->flight_display_mode = flight_mode;
    shell->activate_flight_display = VekClassicDisplay_ActivateFlight;
    shell->activate_flight_display_mode = activate_flight_mode;
    shell->display_uses_dx5 = uses_dx5;
    shell->classic_dimensions = dimensions;
}

