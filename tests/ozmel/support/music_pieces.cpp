/*
 * Assembles music test data in memory: single "MIDI" containers with markers or an exact size, and
 * banks that string such pieces together behind an index. Pieces go through the track and
 * container builders, while banks are written byte by byte so that index length and declared sizes
 * can disagree with the content.
 */
#include "ozmel/support/music_pieces.h"

#include "ozmel/support/midi_builder.h"
#include "ravik/support/rxa_builder.h"

namespace {

std::vector<uint8_t> marker_bytes(int m)
{
    return {0x7D, 0x00, (uint8_t)m, 0xF7};
}

}  // namespace

std::vector<uint8_t> MusicPiece(const std::vector<PieceMarker>& markers, uint32_t length, int tracks)
{
    TrackBuilder first;
    first.delta(0).program(0, 1).delta(0).note_on(0, 60, 90);
    uint32_t at = 0;
    for (const PieceMarker& m : markers) {
        // Deltas are unsigned differences, so markers must come in ascending tick order. Ticks 100
        // and 250 give deltas 100 and 150.
        first.delta(m.tick - at).sysex(marker_bytes(m.marker));
        at = m.tick;
    }
    // A length at or before the last marker ends the note right at that marker instead of wrapping
    // below zero.
    first.delta(length > at ? length - at : 0).note_off(0, 60).delta(0).end();
    ChunkContainerBuilder piece;
    piece.track(first);
    for (int t = 1; t < tracks; ++t) {
        TrackBuilder quiet;
        quiet.delta(0).note_on(1, 48 + t, 80).delta(length).note_off(1, 48 + t).delta(0).end();
        piece.track(quiet);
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
    // The piece is built once to learn its size, then filled up. The 8 leaves room for the chunk's
    // own header, so size must be at least without + 8.
    piece.chunk("XTRA", std::vector<uint8_t>(size - without - 8, 0));
    return piece.build("MIDI");
}

std::vector<uint8_t> MusicBankWithIndex(const std::vector<BankEntry>& entries, uint32_t index_length)
{
    std::vector<uint8_t> out = {'R', 'M', 'A', 'P', 'A', 'D', 'L', 'I', 'B', 0, 0, 0};
    RxaPutLe32(out, index_length);
    for (uint32_t i = 0; i < index_length; ++i) {
        out.push_back((uint8_t)(0xA0 + i));
    }
    for (const BankEntry& e : entries) {
        for (char c : std::string("MIDI")) {
            out.push_back((uint8_t)c);
        }
        // Names are cut or zero-padded to 8 bytes, which keeps the entry header at 4 + 8 + 4 = 16
        // bytes.
        for (size_t i = 0; i < 8; ++i) {
            out.push_back(i < e.name.size() ? (uint8_t)e.name[i] : 0);
        }
        // UINT32_MAX asks for the true data size; another value is written as it is, even when it
        // contradicts the data.
        RxaPutLe32(out, e.declared != UINT32_MAX ? e.declared : (uint32_t)e.data.size());
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    return out;
}

std::vector<uint8_t> MusicBank(const std::vector<BankEntry>& entries)
{
    return MusicBankWithIndex(entries, (uint32_t)(16 * entries.size()));
}
