// An engine on a fake host and a recording back end, for tests of the MIDI side: the
// journal starts empty after the output channels' start-up reset, ticks are single
// sequencer ticks, and sounds are built from tracks.
#pragma once

#include "ozmel/ozmel.h"
#include "ozmel/support/fake_host.h"
#include "ozmel/support/midi_builder.h"
#include "ozmel/support/recording_backend.h"

#include <string>
#include <vector>

struct OzMidiRig {
    // With altTiming set every player can be used. A back end other than the recording
    // one may be given (the journal then stays empty unless it writes to it).
    explicit OzMidiRig(int alt_timing = 0, OzmelMidiBackend* backend = nullptr);
    ~OzMidiRig();
    OzMidiRig(const OzMidiRig&) = delete;
    OzMidiRig& operator=(const OzMidiRig&) = delete;

    // A "MIDI" container holding the tracks, as sound id.
    void add(OzmelSoundId id, const std::vector<TrackBuilder>& tracks);
    // A sound that plays for a long time and sends nothing by itself.
    void add_quiet(OzmelSoundId id);
    // n sequencer ticks of 8000 us.
    void ticks(int n);
    // The calls recorded since the last take (and forgets them).
    std::vector<std::string> take();

    OzFakeHost host;
    OzBackendJournal journal;
    OzmelEngine* e = nullptr;
};

// The first sequencer tick after which a position of `tick` ticks has been passed at
// the default tempo and speed (7.738 ticks per engine tick).
int oz_ticks_to_pass(int tick);
