// The talk room's voice files: where a voice file comes from (the VEK98 frontend may
// take the VEK95 voices), and the conversion of Creative Voice 1.20 files to the 1.10
// form the wave tracks walk.
#pragma once

#include <cstdint>

struct NimbraVfsFile;

// Opens a voice file: from the VEK95 installation when the frontend runs on VEK98 data
// and the audio configuration prefers the VEK95 voices and the file is there, else
// from the frontend's storage ("rb"). `edition` (may be null) gets 1 for a file of the
// VEK98 data, 0 for one of the VEK95 installation. Null for a null path or a missing
// file.
NimbraVfsFile* VekFrontendVoice_Open(const char* path, int32_t* edition);
// "vek98" for a non-zero edition flag, "vek95" for 0.
const char* VekFrontendVoice_SourceName(int32_t edition);

// Converts, in place, a Creative Voice 1.20 file whose only block is an 8-bit mono
// extended sound-data block into a 1.10 file with one plain sound-data block.
// 1: converted, `length` and `rate` (the exact sample rate) set; 0: not a 1.20 file,
// left unchanged; -1: unsupported or damaged (also a 1.10 file whose blocks do not end
// with a terminator within the length). `rate` is 0 unless converted.
int32_t VekVocCompat_PrepareOzmel(uint8_t* bytes, int64_t* length, uint32_t* rate);
