// Builders of the engine's chunk containers: a four-byte kind ("MIDI", "GMD ", ...), a
// big-endian size of what follows, then sub-chunks of a four-byte tag, a big-endian size
// and their bytes. TrackBuilder writes the bytes of one "MTrk" sub-chunk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TrackBuilder {
public:
    TrackBuilder& delta(uint32_t ticks);  // variable-length delta time
    TrackBuilder& note_on(int channel, int note, int velocity);
    TrackBuilder& note_off(int channel, int note);
    TrackBuilder& program(int channel, int program);
    TrackBuilder& control(int channel, int controller, int value);
    TrackBuilder& bend(int channel, int value14);
    // F0, the variable-length length, the bytes (which end with F7 when the caller
    // wants it).
    TrackBuilder& sysex(const std::vector<uint8_t>& bytes);
    TrackBuilder& meta(int type, const std::vector<uint8_t>& bytes);
    TrackBuilder& tempo(uint32_t us_per_quarter);            // FF 51 03
    TrackBuilder& time_signature(int nn, int dd);             // FF 58 04 nn dd 24 8
    TrackBuilder& end();                                      // FF 2F 00
    TrackBuilder& raw(const std::vector<uint8_t>& bytes);
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

class ChunkContainerBuilder {
public:
    ChunkContainerBuilder& chunk(const std::string& tag, const std::vector<uint8_t>& bytes);
    ChunkContainerBuilder& track(const TrackBuilder& t) { return chunk("MTrk", t.bytes()); }
    // A sub-chunk whose size field says declared_size whatever bytes follow.
    ChunkContainerBuilder& chunk_sized(const std::string& tag, uint32_t declared_size,
                                       const std::vector<uint8_t>& bytes);
    // The whole container; kind is four characters.
    std::vector<uint8_t> build(const std::string& kind = "MIDI") const;

private:
    std::vector<uint8_t> body_;
};

void put_be32(std::vector<uint8_t>& out, uint32_t v);

// A Standard MIDI File: "MThd" with the format, the track count and the division, then
// one "MTrk" chunk per track.
std::vector<uint8_t> smf_file(int format, int division, const std::vector<TrackBuilder>& tracks);
