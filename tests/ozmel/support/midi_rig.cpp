/*
 * Couples an engine to a fake host and a journalled back end. Creating the engine makes start-up
 * calls, so the journal and host log are cleared after it and tests start from empty records.
 */
#include "ozmel/support/midi_rig.h"

OzMidiRig::OzMidiRig(int alt_timing, OzmelMidiBackend* backend)
{
    OzmelConfig config = host.config();
    config.altTiming = alt_timing;
    e = host.create(config, backend != nullptr ? backend : OzRecordingBackend_Create(&journal));
    journal.calls.clear();
    host.log.clear();
}

OzMidiRig::~OzMidiRig()
{
    ozmel_destroy(e);
}

void OzMidiRig::add(OzmelSoundId id, const std::vector<TrackBuilder>& tracks)
{
    ChunkContainerBuilder b;
    for (const TrackBuilder& t : tracks) {
        b.track(t);
    }
    host.add_sound(id, b.build("MIDI"));
}

void OzMidiRig::add_quiet(OzmelSoundId id)
{
    add(id, {TrackBuilder().delta(1000000).end()});
}

void OzMidiRig::ticks(int n)
{
    for (int i = 0; i < n; ++i) {
        ozmel_advance(e, 8000);
    }
}

std::vector<std::string> OzMidiRig::take()
{
    std::vector<std::string> out;
    out.swap(journal.calls);
    return out;
}

int oz_ticks_to_pass(int tick)
{
    // Position after k ticks: k x 507123 >> 16.
    for (int k = 1;; ++k) {
        // The strict comparison matters: for tick 7, k = 1 gives exactly 7 and is not enough, k =
        // 2 gives 15, so the result is 2.
        if (((long long)k * 507123 >> 16) > tick) {
            return k;
        }
    }
}
