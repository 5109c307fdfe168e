#include "dx/support/cd_tracks.h"

#include "ozmel/support/wave_builder.h"
#include "platform/nimbra_vfs.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

std::vector<uint8_t> CdRampWav(const CdRamp& ramp)
{
    std::vector<uint8_t> samples;
    samples.reserve((size_t)ramp.frames * ramp.channels * 2);
    for (uint32_t i = 0; i < ramp.frames; ++i) {
        for (uint16_t c = 0; c < ramp.channels; ++c) {
            const uint16_t v = c == 1 && ramp.channels == 2 ? (uint16_t)ramp.marker : (uint16_t)CdRampValue(i);
            samples.push_back((uint8_t)(v & 0xFF));
            samples.push_back((uint8_t)(v >> 8));
        }
    }
    return WaveBuilder().format(16, ramp.channels, ramp.rate, 16).data(samples).build();
}

int16_t CdRampValue(uint64_t frame)
{
    return (int16_t)(uint16_t)(frame & 0xFFFF);
}

std::string CdTrackName(const std::string& folder, int track)
{
    char name[32];
    std::snprintf(name, sizeof(name), "Track%02d.ogg", track);
    return folder + "/" + name;
}

void CdWriteTrack(const VekTempDir& dir, const std::string& folder, int track, const std::vector<uint8_t>& bytes)
{
    dir.writeBytes(CdTrackName(folder, track), bytes);
}

namespace {
std::string quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}
} // namespace

bool CdSox(const std::string& in, const std::string& out, const std::string& options)
{
    const std::string cmd = "sox -q " + quote(in) + " " + options + " " + quote(out) + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return false;
    struct stat st {};
    return stat(out.c_str(), &st) == 0 && st.st_size > 0;
}

CdVfs::CdVfs(const VekTempDir& dir)
{
    const std::string& p = dir.path();
    NimbraVfsDesc desc = {nullptr, nullptr, p.c_str(), p.c_str(), p.c_str(), p.c_str()};
    vfs = NimbraVfs_Create(&desc);
    if (vfs != nullptr) NimbraVfs_SetRootOptions(vfs, 0, NIMBRA_VFS_CASE_INSENSITIVE);
}

CdVfs::~CdVfs()
{
    NimbraVfs_Destroy(vfs);
}
