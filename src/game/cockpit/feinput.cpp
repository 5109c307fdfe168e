#include "game/cockpit/feinput.h"

#include "game/vek_game_shell.h"

uint16_t keypress;
uint16_t inputkey;

int32_t FlightInput_GetChar(void) { return VekInput_ReadKey(); }

uint16_t feinput_getrawinput(void)
{
    keypress = 0;
    if (!VekInput_KeyPending()) return 0;
    int32_t key = VekInput_ReadKey() & 0xFF;
    if (key != 0) {
        keypress = (uint16_t)key;
        return keypress;
    }
    // An extended key: its scan code follows.
    int32_t scan = VekInput_ReadKey() & 0xFF;
    switch (scan) {
    case 0x4B: keypress = 1; break;
    case 0x4D: keypress = 2; break;
    case 0x48: keypress = 3; break;
    case 0x50: keypress = 4; break;
    default: keypress = (uint16_t)(128 + scan); break;
    }
    return keypress;
}
