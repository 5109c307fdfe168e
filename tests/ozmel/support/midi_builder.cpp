/*
 * Assembles MIDI bytes in memory, with multi-byte sizes written high byte first. TrackBuilder
 * appends events to one buffer, and its calls chain, so the caller writes a delta before each
 * event and finishes with end(); neither is added automatically. The finished bytes go either into
 * a ChunkContainerBuilder, which wraps its sub-chunks in an outer kind and size, or into smf_file,
 * which writes a header chunk and then the tracks with no outer size.
 */
#include "ozmel/support/midi_builder.h"

void put_be32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back((uint8_t)(v >> 24));
    out.push_back((uint8_t)(v >> 16));
    out.push_back((uint8_t)(v >> 8));
    out.push_back((uint8_t)v);
}

namespace {

void put_vlq(std::vector<uint8_t>& out, uint32_t v)
{
    // Five groups of seven bits hold 35 bits, enough for any 32-bit value.
    uint8_t groups[5];
    int n = 0;
    // The body runs at least once, so 0 still yields one byte. For 200 the groups are 0x48 and 1,
    // written as 0x81 0x48.
    do {
        groups[n++] = (uint8_t)(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n > 1) {
        out.push_back((uint8_t)(groups[--n] | 0x80));
    }
    out.push_back(groups[0]);
}

void put_tag(std::vector<uint8_t>& out, const std::string& tag)
{
    // Short tags are padded with spaces and long ones cut, because a tag must fill exactly four
    // bytes.
    for (int i = 0; i < 4; ++i) {
        out.push_back(i < (int)tag.size() ? (uint8_t)tag[i] : (uint8_t)' ');
    }
}

}  // namespace

TrackBuilder& TrackBuilder::delta(uint32_t ticks)
{
    put_vlq(bytes_, ticks);
    return *this;
}

TrackBuilder& TrackBuilder::note_on(int channel, int note, int velocity)
{
    // The channel is merged into the status byte unmasked, so it must be 0 to 15; channel 2 gives
    // 0x92.
    return raw({(uint8_t)(0x90 | channel), (uint8_t)note, (uint8_t)velocity});
}

TrackBuilder& TrackBuilder::note_off(int channel, int note)
{
    return raw({(uint8_t)(0x80 | channel), (uint8_t)note, 0});
}

TrackBuilder& TrackBuilder::program(int channel, int program)
{
    return raw({(uint8_t)(0xC0 | channel), (uint8_t)program});
}

TrackBuilder& TrackBuilder::control(int channel, int controller, int value)
{
    return raw({(uint8_t)(0xB0 | channel), (uint8_t)controller, (uint8_t)value});
}

TrackBuilder& TrackBuilder::bend(int channel, int value14)
{
    // Low seven bits go first: the centre value 8192 becomes 0x00 0x40.
    return raw({(uint8_t)(0xE0 | channel), (uint8_t)(value14 & 0x7F), (uint8_t)((value14 >> 7) & 0x7F)});
}

TrackBuilder& TrackBuilder::sysex(const std::vector<uint8_t>& bytes)
{
    bytes_.push_back(0xF0);
    put_vlq(bytes_, (uint32_t)bytes.size());
    return raw(bytes);
}

TrackBuilder& TrackBuilder::meta(int type, const std::vector<uint8_t>& bytes)
{
    bytes_.push_back(0xFF);
    bytes_.push_back((uint8_t)type);
    put_vlq(bytes_, (uint32_t)bytes.size());
    return raw(bytes);
}

TrackBuilder& TrackBuilder::tempo(uint32_t us)
{
    // Three bytes, high first: 500000 is 07 A1 20. Bits above the 24th are lost.
    return meta(0x51, {(uint8_t)(us >> 16), (uint8_t)(us >> 8), (uint8_t)us});
}

TrackBuilder& TrackBuilder::time_signature(int nn, int dd)
{
    // dd is written as given, and the format reads it as a power of two, so 6/8 is passed as 6 and
    // 3.
    return meta(0x58, {(uint8_t)nn, (uint8_t)dd, 24, 8});
}

TrackBuilder& TrackBuilder::end()
{
    return meta(0x2F, {});
}

TrackBuilder& TrackBuilder::raw(const std::vector<uint8_t>& bytes)
{
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

ChunkContainerBuilder& ChunkContainerBuilder::chunk(const std::string& tag, const std::vector<uint8_t>& bytes)
{
    return chunk_sized(tag, (uint32_t)bytes.size(), bytes);
}

ChunkContainerBuilder& ChunkContainerBuilder::chunk_sized(const std::string& tag, uint32_t declared_size,
                                                          const std::vector<uint8_t>& bytes)
{
    put_tag(body_, tag);
    put_be32(body_, declared_size);
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return *this;
}

std::vector<uint8_t> ChunkContainerBuilder::build(const std::string& kind) const
{
    std::vector<uint8_t> out;
    put_tag(out, kind);
    // Counts the bytes really stored, eight per sub-chunk header included, whatever size
    // chunk_sized declared. One sub-chunk of 5 bytes gives 13.
    put_be32(out, (uint32_t)body_.size());
    out.insert(out.end(), body_.begin(), body_.end());
    return out;
}

std::vector<uint8_t> smf_file(int format, int division, const std::vector<TrackBuilder>& tracks)
{
    std::vector<uint8_t> out;
    put_tag(out, "MThd");
    // The header body is three 16-bit fields, hence 6 bytes.
    put_be32(out, 6);
    out.push_back((uint8_t)(format >> 8));
    out.push_back((uint8_t)format);
    out.push_back((uint8_t)(tracks.size() >> 8));
    out.push_back((uint8_t)tracks.size());
    out.push_back((uint8_t)(division >> 8));
    out.push_back((uint8_t)division);
    for (const TrackBuilder& t : tracks) {
        put_tag(out, "MTrk");
        put_be32(out, (uint32_t)t.bytes().size());
        out.insert(out.end(), t.bytes().begin(), t.bytes().end());
    }
    return out;
}
