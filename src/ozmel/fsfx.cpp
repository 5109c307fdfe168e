/*
 * Tries the effect bank but reports 0 either way, and records voice requests.
 */
#include "ozmel/fsfx.h"

#include "game/flight/fediskio.h"

int32_t fsfx_loadsfx(const char* path)
{
    if (fediskio_tryopenfile(1, path, "rb", 0)) fediskio_tryclosefile(0);
    return 0;
}

void fsfx_freesfx(void) {}

void* soundhandles[VEK_FLIGHT_SOUND_SLOTS];

uint16_t pending_voice_id;
uint16_t fsfx_lastobjectives;
uint16_t fsfx_lastvoicesfx;
int32_t fsfx_voicecalls;

void fsfx_loadvoicerxa(void) {}

void fsfx_speakobjectives(uint16_t phrase)
{
    fsfx_lastobjectives = phrase;
    // Both voice functions raise this counter, but each keeps its own last phrase.
    ++fsfx_voicecalls;
}

int32_t fsfx_triggervoicesfx(uint16_t voice)
{
    fsfx_lastvoicesfx = voice;
    ++fsfx_voicecalls;
    return 0;
}
