// The flight's sound effects. Until they are built, loading only checks that the bank
// file is there and loads no effect.
#pragma once

#include <cstdint>

// Loads the effect bank of flight storage -> effects loaded.
int32_t fsfx_loadsfx(const char* path);
// Stops the looping effects and frees every loaded effect.
void fsfx_freesfx(void);

enum { VEK_FLIGHT_SOUND_SLOTS = 131 };
// The flight sound slots by flight sound id (0-130): each a loaded sound's data or
// null. Until the sound banks are loaded into them every slot stays null.
extern void* soundhandles[VEK_FLIGHT_SOUND_SLOTS];

// The voice the next queued flight message speaks (0 none).
extern uint16_t pending_voice_id;
// Loads the mission's voice bank. Until the voice bank is built it loads nothing.
void fsfx_loadvoicerxa(void);
// Speaks a goal announcement phrase; plays (or queues) one radio voice phrase, 0 when
// voices are off or the phrase is not loaded. Until the voices are built nothing is
// spoken: the calls are only counted, with their last phrase, for the tests.
void fsfx_speakobjectives(uint16_t phrase);
int32_t fsfx_triggervoicesfx(uint16_t voice);
extern uint16_t fsfx_lastobjectives;
extern uint16_t fsfx_lastvoicesfx;
extern int32_t fsfx_voicecalls;
