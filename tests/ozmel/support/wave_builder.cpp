/*
 * Builds RIFF/WAVE files from chunks collected in call order; build() puts the RIFF header in
 * front without changing the builder, so it can be called again. Sizes are derived from the
 * content unless a test overrides them.
 */
#include "ozmel/support/wave_builder.h"

namespace {
void put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
void put_id(std::vector<uint8_t>& b, const std::string& id)
{
    for (size_t i = 0; i < 4; ++i) b.push_back(i < id.size() ? (uint8_t)id[i] : ' ');
}
} // namespace

WaveBuilder::WaveBuilder() = default;

WaveBuilder& WaveBuilder::format(uint32_t size, uint16_t channels, uint32_t rate, uint16_t bits)
{
    std::vector<uint8_t> f;
    put16(f, 1);
    put16(f, channels);
    put32(f, rate);
    // Bytes per frame: 2 channels of 16 bits give 4, and the byte rate is that times the sample
    // rate.
    uint16_t align = (uint16_t)(channels * bits / 8);
    put32(f, rate * align);
    put16(f, align);
    put16(f, bits);
    // Pads with zeros or cuts: a size of 14 drops the bits field, 18 adds two zero bytes.
    f.resize(size, 0);
    return chunk("fmt ", f);
}

WaveBuilder& WaveBuilder::chunk(const std::string& id, const std::vector<uint8_t>& body)
{
    put_id(body_, id);
    put32(body_, (uint32_t)body.size());
    body_.insert(body_.end(), body.begin(), body.end());
    // The pad byte keeps the next chunk on an even offset and isn't counted in the size written
    // above.
    if (body.size() & 1) body_.push_back(0);
    return *this;
}

WaveBuilder& WaveBuilder::data(const std::vector<uint8_t>& samples, int64_t declared)
{
    put_id(body_, "data");
    // A negative value means the real size. Unlike chunk(), no pad byte follows odd data.
    put32(body_, declared >= 0 ? (uint32_t)declared : (uint32_t)samples.size());
    body_.insert(body_.end(), samples.begin(), samples.end());
    return *this;
}

WaveBuilder& WaveBuilder::riff_size(uint32_t size)
{
    riff_size_ = size;
    return *this;
}

std::vector<uint8_t> WaveBuilder::build() const
{
    std::vector<uint8_t> b;
    put_id(b, "RIFF");
    // The 4 covers the "WAVE" id, which the RIFF size includes.
    put32(b, riff_size_ >= 0 ? (uint32_t)riff_size_ : (uint32_t)(body_.size() + 4));
    put_id(b, "WAVE");
    b.insert(b.end(), body_.begin(), body_.end());
    return b;
}

std::vector<uint8_t> wave_samples(size_t n, uint32_t seed)
{
    std::vector<uint8_t> s(n);
    for (size_t i = 0; i < n; ++i) {
        uint8_t v = (uint8_t)(1 + (i + seed) % 251);
        // Moving everything from 128 up by one skips 128 and keeps values distinct: with seed 0,
        // bytes 126, 127 and 128 are 127, 129 and 130.
        s[i] = v >= 128 ? (uint8_t)(v + 1) : v;
    }
    return s;
}

std::vector<uint8_t> wave_file_of_size(size_t total)
{
    // Headers take 12 + 24 + 8 = 44 bytes, so total must be at least 44; 1000 leaves 956 samples.
    return WaveBuilder().format().data(wave_samples(total - 44)).build();
}
