/*
 * Takes the mouse-flight module from reset through options, activation and a first read to one
 * collected frame of motion; the order matters, and the result stays in the module's own state.
 */
#include "app/support/mouse_stick.h"

#include "app/vek_mouse_flight.h"
#include "platform/nimbra_input.h"

#include <cstring>

void VekTestMouseFlight_SetStick(float dx, float dy)
{
    VekMouseFlight_ResetAll();
    const VekMouseFlightOptions options = {1, VEK_MOUSE_FLIGHT_VIRTUAL_STICK, 5, 1};
    VekMouseFlight_SetOptions(&options);
    VekMouseFlight_SetFlightActive(true);
    int16_t x = 0, y = 0;
    VekMouseFlight_ReadStick(&x, &y); // the first read makes the stick valid
    NimbraInputSnapshot input;
    memset(&input, 0, sizeof(input));
    input.window_focus = 1;
    input.motion_x = dx;
    input.motion_y = dy;
    VekMouseFlight_Collect(&input, 16000);
    // This read follows the collected motion; its values are dropped here.
    VekMouseFlight_ReadStick(&x, &y);
}
