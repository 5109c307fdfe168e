// Tiny interactive pieces for the music scripts: a "MIDI" container whose tracks each
// play one note and carry the same markers at given MIDI ticks (the first track plays,
// the others are where jumps land); and flight music banks holding such pieces.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct PieceMarker {
    uint32_t tick;  // MIDI ticks from the start (480 a beat, default tempo)
    int marker;
};

// Markers in time order; the track ends `length` ticks after the start. `tracks`
// counts every track (at least 1).
std::vector<uint8_t> MusicPiece(const std::vector<PieceMarker>& markers, uint32_t length = 200000, int tracks = 3);
// A whole piece of exactly `size` bytes (a filler chunk pads it); size at least 64.
std::vector<uint8_t> MusicPieceOfSize(uint32_t size);

// A flight music bank: the 16-byte header with the index length at offset 12, the
// index (16 bytes an entry), then each entry's 16-byte header and data.
struct BankEntry {
    std::string name;
    std::vector<uint8_t> data;
    uint32_t declared = UINT32_MAX;  // the header's length when not the data's size
};
std::vector<uint8_t> MusicBank(const std::vector<BankEntry>& entries);
// The same with an index length of its own (the entries follow the index it names).
std::vector<uint8_t> MusicBankWithIndex(const std::vector<BankEntry>& entries, uint32_t index_length);
