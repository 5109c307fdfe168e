// Builder of RIFF/WAVE files: a "fmt " chunk of any body size, chunks before and after
// the data, a data chunk whose declared size may differ from its bytes, and a sample
// pattern that shows where each byte came from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class WaveBuilder {
public:
    WaveBuilder();
    // A PCM format (8-bit mono 22050 Hz by default) with a body of `size` bytes (14
    // and more hold the fields; bytes past 16 are 0).
    WaveBuilder& format(uint32_t size = 16, uint16_t channels = 1, uint32_t rate = 22050, uint16_t bits = 8);
    // Any chunk; odd bodies get their pad byte.
    WaveBuilder& chunk(const std::string& id, const std::vector<uint8_t>& body);
    // The data chunk with these samples; `declared` (when not -1) replaces its size.
    WaveBuilder& data(const std::vector<uint8_t>& samples, int64_t declared = -1);
    // The RIFF size as written by build() unless set here.
    WaveBuilder& riff_size(uint32_t size);
    std::vector<uint8_t> build() const;

private:
    std::vector<uint8_t> body_;
    int64_t riff_size_ = -1;
};

// Samples that never repeat within 251 bytes and are never 128: byte i is 1 + i % 251
// (+ 1 when that is 128), offset by `seed`.
std::vector<uint8_t> wave_samples(size_t n, uint32_t seed = 0);
// A file of exactly `total` bytes: 8-bit mono format, data chunk at byte 44.
std::vector<uint8_t> wave_file_of_size(size_t total);
