// CD-track fixtures made at test time: 16-bit PCM WAV ramps whose first channel holds
// the frame index (modulo 65536) and whose second channel (stereo) holds a marker,
// so that a decoded frame tells where it came from; files under "TrackNN.ogg" names
// (the decoder goes by content, not by name); and conversions with sox, which the
// machine's package list installs (Ogg Vorbis, FLAC).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class VekTempDir;
struct NimbraVfs;

struct CdRamp {
    uint32_t rate = 22050;
    uint16_t channels = 1;  // 1, 2 or 6; every channel but the second holds the index
    uint32_t frames = 22050;
    int16_t marker = 0;     // the second channel's value
};

std::vector<uint8_t> CdRampWav(const CdRamp& ramp);
// The sample a ramp holds in its first channel at `frame`.
int16_t CdRampValue(uint64_t frame);
// "<folder>/TrackNN.ogg" relative to the temporary folder.
std::string CdTrackName(const std::string& folder, int track);
void CdWriteTrack(const VekTempDir& dir, const std::string& folder, int track, const std::vector<uint8_t>& bytes);
// Runs "sox <in> [options] <out>" quietly; true when it succeeded and wrote the file.
bool CdSox(const std::string& in, const std::string& out, const std::string& options = "");

// A VFS whose roots all are the temporary folder; root 0 resolves names ignoring case.
class CdVfs {
public:
    explicit CdVfs(const VekTempDir& dir);
    ~CdVfs();
    CdVfs(const CdVfs&) = delete;
    CdVfs& operator=(const CdVfs&) = delete;
    NimbraVfs* vfs = nullptr;
};
