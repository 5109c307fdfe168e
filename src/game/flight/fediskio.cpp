#include "game/flight/fediskio.h"

#include "platform/nimbra_log.h"

#include <cstdio>
#include <cstdlib>

// The flight's message table arrives with the flight's file access; until then the
// out-of-memory text is the only one it knows.
void fediskio_fatalerror(int32_t index)
{
    char text[160];
    if (index == 0) {
        snprintf(text, sizeof(text), "Error! Not Enough Memory!");
    } else {
        snprintf(text, sizeof(text), "Error! Fatal flight error %d.", (int)index);
    }
    Nimbra_RequestFatalError("Corvane", text);
    exit(1);
}
