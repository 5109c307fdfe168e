/*
 * Builds music test data in memory: pieces with markers at chosen ticks, pieces padded to a chosen
 * size, and banks that wrap pieces in headers. The pieces come from the track and container
 * builders, while the banks are written byte by byte so that a test can give index or entry
 * lengths that differ from the real ones.
 */
#include "game/sound/support/music_pieces.h"

#include "ozmel/support/midi_builder.h"
#include "ravik/support/rxa_builder.h"

namespace {

std::vector<uint8_t> marker_bytes(int m)
{
    // F7 closes the message, so a marker has to stay below 0x80 to be a valid MIDI data byte.
    return {0x7D, 0x00, (uint8_t)m, 0xF7};
}

// Waits `ticks`, in steps the sequencer takes whole (a text meta event between them).
void wait(TrackBuilder& track, uint32_t ticks)
{
    // 70000 ticks become 30000, 30000 and a pending 10000 that belongs to the next event the
    // caller adds.
    while (ticks > 30000) {
        track.delta(30000).meta(0x01, {});
        ticks -= 30000;
    }
    track.delta(ticks);
}

}  // namespace

std::vector<uint8_t> MusicPiece(const std::vector<PieceMarker>& markers, uint32_t length, int tracks)
{
    ChunkContainerBuilder piece;
    for (int t = 0; t < tracks; ++t) {
        TrackBuilder track;
        track.delta(0).program(t, 1 + t).delta(0).note_on(t, 60 + t, 90);
        uint32_t at = 0;
        for (const PieceMarker& m : markers) {
            // The subtraction is unsigned, so a marker earlier than the one before it would wrap
            // to a huge wait.
            wait(track, m.tick - at);
            track.sysex(marker_bytes(m.marker));
            at = m.tick;
        }
        // A length before the last marker ends the track at that marker.
        wait(track, length > at ? length - at : 0);
        track.note_off(t, 60 + t).delta(0).end();
        piece.track(track);
    }
    return piece.build("MIDI");
}

std::vector<uint8_t> MusicPieceOfSize(uint32_t size)
{
    TrackBuilder t;
    t.delta(0).note_on(0, 60, 90).delta(1000).note_off(0, 60).delta(0).end();
    ChunkContainerBuilder piece;
    piece.track(t);
    const size_t without = piece.build("MIDI").size();
    // The 8 bytes are the filler chunk's own type and length, so size must be at least the bare
    // piece plus 8.
    piece.chunk("XTRA", std::vector<uint8_t>(size - without - 8, 0));
    return piece.build("MIDI");
}

std::vector<uint8_t> MusicBankWithIndex(const std::vector<BankEntry>& entries, uint32_t index_length)
{
    std::vector<uint8_t> out = {'R', 'M', 'A', 'P', 'A', 'D', 'L', 'I', 'B', 0, 0, 0};
    RxaPutLe32(out, index_length);
    // The index is counting filler, not real offsets.
    for (uint32_t i = 0; i < index_length; ++i) {
        out.push_back((uint8_t)(0xA0 + i));
    }
    for (const BankEntry& e : entries) {
        for (char c : std::string("MIDI")) {
            out.push_back((uint8_t)c);
        }
        for (size_t i = 0; i < 8; ++i) {
            // Names are cut or zero-padded to 8 bytes.
            out.push_back(i < e.name.size() ? (uint8_t)e.name[i] : 0);
        }
        RxaPutLe32(out, e.declared != UINT32_MAX ? e.declared : (uint32_t)e.data.size());
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    return out;
}

std::vector<uint8_t> MusicBank(const std::vector<BankEntry>& entries)
{
    return MusicBankWithIndex(entries, (uint32_t)(16 * entries.size()));
}
