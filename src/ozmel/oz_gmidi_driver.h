// The General MIDI driver between a MIDI back end's event queue and a GM / GS
// synthesiser that takes MIDI bytes. It prepares every channel at start, keeps a book
// of twelve voices with per-channel voice limits and priorities (controllers 17 and
// 18), so that the engine's part priorities choose the note cut when more than twelve
// sound, narrows the velocities, passes only a few controllers and retries note-offs
// the synthesiser did not take. Used only on the PCM thread.
#pragma once

#include <cstdint>

enum {
    OZ_GMIDI_CHANNELS = 16,
    OZ_GMIDI_VOICES = 12,
    OZ_GMIDI_NONE = 0xFF,   // an empty list link
    OZ_GMIDI_OWED = 0x80,   // voice channel bit: its note-off is still owed
    OZ_GMIDI_STEAL_TRIES = 10,
    OZ_GMIDI_NOTE_OFF_TRIES = 9,
    OZ_GMIDI_INIT_BYTES = 26,
};

// Sends one MIDI message (a short message or a whole system-exclusive one): 0 taken,
// -1 refused.
typedef int (*OzGmidiOutput)(void* user, const uint8_t* bytes, int length);

struct OzGmidiChannel {
    int32_t priority;     // controller 18
    int32_t voice_limit;  // controller 17
    int32_t voices;       // active voices
    int32_t over_limit;   // voices > voice_limit
};

struct OzGmidiVoice {
    uint8_t prev;
    uint8_t next;
    uint8_t channel;  // OZ_GMIDI_OWED set while a note-off is owed
    uint8_t note;
};

struct OzGmidiDriver {
    OzGmidiChannel channels[OZ_GMIDI_CHANNELS];
    OzGmidiVoice voices[OZ_GMIDI_VOICES];
    uint8_t active_head;
    uint8_t free_head;
    // Sends one MIDI message for the driver, with `user`: 0 taken, -1 refused.
    OzGmidiOutput output;
    void* user;
};

// The Roland GS data-set message sent first at start (voice reserve of the 16 parts).
extern const uint8_t g_roland_init[OZ_GMIDI_INIT_BYTES];

// Every call answers -1, doing nothing, for a null driver or a channel above 15.

// Starts from an empty voice book and default channels (priority 0, limit 1), then
// sends the set-up of every channel. Without an output nothing is sent.
int oz_gmidi_driver_init(OzGmidiDriver* driver, OzGmidiOutput output, void* user);
// Sustain off and all notes off on every channel.
int oz_gmidi_driver_deinit(OzGmidiDriver* driver);
int oz_gmidi_driver_program_change(OzGmidiDriver* driver, int channel, int program);
// The output's answer, or -1 when no voice could be had (the note is not played).
int oz_gmidi_driver_note_on(OzGmidiDriver* driver, int channel, int note, int velocity);
// First retries every voice that still owes a note-off, then releases the note asked
// for. The answer for the note asked for: the output's, 0 when no voice holds it, -1
// when its note-off failed every try (it is then owed).
int oz_gmidi_driver_note_off(OzGmidiDriver* driver, int channel, int note);
// 17 and 18 set the voice limit and priority (nothing sent, the value answered); 1,
// 7, 10, 91 and 93 are sent (the output's answer); any other controller is ignored
// and its number answered.
int oz_gmidi_driver_control_change(OzGmidiDriver* driver, int channel, int controller, int value);
int oz_gmidi_driver_pitch_bend(OzGmidiDriver* driver, int channel, int value);
