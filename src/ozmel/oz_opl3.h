// The FM synthesis chip the FM4 back end plays on: a four-operator FM chip with two
// register arrays (0x000-0x0FF and 0x100-0x1FF), eighteen two-operator channels that
// pair up into four-operator channels, eight waveforms, envelopes, tremolo, vibrato and
// a rhythm section. It runs at any output rate; pitches follow the chip's own clock
// (a channel sounds f-number x 49716 / 2^(20 - block) x multiple Hz at every rate).
//
// Register writes go either straight in (OzOpl3_Write) or through a 1024-entry queue
// (OzOpl3_WriteBuffered) that applies them in order, a couple of samples apart, while
// samples are generated, as the hardware would take them from a bus. The queue is
// visible so a driver can stop feeding it before it overflows.
//
// One thread at a time; no allocation. Every register number is masked to 0x1FF and
// every value gives finite, clipped samples.
#pragma once

#include <cstdint>

enum {
    OZ_OPL3_CHANNELS = 18,
    OZ_OPL3_OPERATORS = 36,
    OZ_OPL3_QUEUE_SIZE = 1024,
    // Samples between two queued writes taking effect.
    OZ_OPL3_QUEUE_SPACING = 2,
};

struct OzOpl3Operator {
    uint32_t phase;       // 32-bit phase; the top ten bits index the waveform
    uint32_t step;        // phase step per sample, before vibrato
    float envelope;       // attenuation of the envelope, dB (0 loud .. 96 silent)
    float level;          // total level plus key-scale level, dB
    float attack_factor;  // per-sample factor of the attack curve (1: no attack)
    float decay_step;     // dB per sample
    float release_step;   // dB per sample
    float sustain;        // dB where the decay ends
    float out;            // last output, -1..1
    float previous;       // the output before that (feedback averages both)
    uint8_t stage;        // OZ_OPL3_STAGE_*
    uint8_t key;          // bit 0: channel key-on, bit 1: rhythm key-on
    uint8_t waveform;     // 0-7, already limited by the chip mode
    uint8_t tremolo;
    uint8_t vibrato;
    uint8_t sustaining;   // holds at the sustain level while keyed
    uint8_t pad[2];
};

struct OzOpl3Channel {
    float feedback_scale; // phase shift in cycles per unit of the averaged output
    uint16_t fnumber;     // 10 bits
    uint8_t block;        // 0-7
    uint8_t feedback;     // 0-7
    uint8_t additive;     // connection bit of 0xC0
    uint8_t left;         // 0xC0 bit 4
    uint8_t right;        // 0xC0 bit 5
    uint8_t pairing;      // OZ_OPL3_PAIR_*
};

struct OzOpl3QueueEntry {
    uint16_t reg;
    uint8_t value;
    uint8_t pending;
    uint32_t time;        // sample count at which the write takes effect
};

struct OzOpl3Chip {
    int32_t rate;
    uint32_t samples;     // samples generated since the reset (wraps)
    uint8_t regs[512];
    OzOpl3Operator ops[OZ_OPL3_OPERATORS];
    OzOpl3Channel channels[OZ_OPL3_CHANNELS];
    float tremolo;        // this stretch's tremolo (dB) and vibrato (step factor)
    float vibrato;
    float tremolo_phase;  // 0..1 cycle
    float vibrato_phase;
    float tremolo_step;
    float vibrato_step;
    uint32_t noise;       // 23-bit noise register of the rhythm section
    // The write queue: writes go in at `free_index`, come out at `apply_index`.
    uint32_t free_index;
    uint32_t apply_index;
    uint32_t last_time;   // when the most recently queued write takes effect
    OzOpl3QueueEntry queue[OZ_OPL3_QUEUE_SIZE];
};

// A snapshot of the write queue, all a driver needs to decide whether to write more.
struct OzOpl3QueueView {
    uint32_t free_index;   // 0..1023
    uint32_t apply_index;  // 0..1023
    uint8_t free_pending;  // the entry at free_index is still waiting (the queue is full)
};

// Silences everything, clears every register and the queue, and runs at rate (44100
// when below 1).
void OzOpl3_Reset(OzOpl3Chip* chip, int32_t rate);
// Takes effect at once.
void OzOpl3_Write(OzOpl3Chip* chip, uint16_t reg, uint8_t value);
// Takes effect OZ_OPL3_QUEUE_SPACING samples after the previous queued write (or now,
// when that is later). A full queue first applies its oldest write.
void OzOpl3_WriteBuffered(OzOpl3Chip* chip, uint16_t reg, uint8_t value);
// Writes frames x 2 interleaved signed 16-bit samples, left first.
void OzOpl3_Generate(OzOpl3Chip* chip, int16_t* out, int frames);
OzOpl3QueueView OzOpl3_Queue(const OzOpl3Chip* chip);
// Entries waiting in the queue by its indexes (0 for an empty or a full queue).
uint32_t OzOpl3_QueuePendingByIndex(OzOpl3QueueView view);

enum : uint8_t {
    OZ_OPL3_PAIR_NONE = 0,       // a two-operator channel
    OZ_OPL3_PAIR_FIRST = 1,      // sounds its own and the next channel's operators
    OZ_OPL3_PAIR_SECOND = 2,     // sounded by the channel three below
};

enum : uint8_t {
    OZ_OPL3_STAGE_OFF = 0,
    OZ_OPL3_STAGE_ATTACK = 1,
    OZ_OPL3_STAGE_DECAY = 2,
    OZ_OPL3_STAGE_SUSTAIN = 3,
    OZ_OPL3_STAGE_RELEASE = 4,
};
