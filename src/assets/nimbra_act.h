// ACT sprites: multi-frame 8-bit run-length images, each frame with its own 24-bit
// palette. The species archives carry them as XACT resources, which the remastered
// flight decodes into RGBA8 frames for its sprite atlases.
//
// Payload (little-endian, offsets from its first byte, at least 52 bytes): u32 frame
// table offset at 16, u32 frame count (1-256) at 24; the table holds one u32 frame
// offset per frame. A frame header (at least 44 bytes) holds the palette offset at 4
// and the pixel data offset at 8 (both from the frame's start), width at 16, height
// at 20 (1-4096 each), the run-length bits B at 32 (low 4 bits used), the palette
// bits at 36 (must be 24) and the colour count at 40 (1-256). The palette is
// R, G, B, unused per colour; the pixel data is a 16-byte block (origin x as i16 at 0,
// minus origin y as i16 at 4) followed by the run-length stream:
//   0-250     (byte & RunMask[B]) + 1 pixels of colour (base + (byte >> RunShift[B])) mod 256
//   251 b _   b becomes the colour base
//   252 n     n + 1 pixels skipped (transparent)
//   253 n c   n + 1 pixels of colour c
//   254       ends the row; ending the last row completes the frame
//   255       completes the frame, wherever it stands
//
// Pure functions over a caller-owned buffer. One failing frame loses the whole
// result. Failures fill a VekFormatError (codes 60-72).
#pragma once

#include "assets/vek_classic_format.h"

#include <cstddef>
#include <cstdint>

// Run split by B & 15: for B 0-8 the low B bits of a run byte hold its length minus
// one and the bits above them the colour offset.
extern const uint8_t NimbraAct_RunShift[16];
extern const uint8_t NimbraAct_RunMask[16];

// Every frame in table order, its position in the table as frame index.
// 69 "invalid ACT payload size", 70 "invalid ACT frame table", 71 "ACT frame
// allocation failed", per frame (%u its index) 60 "ACT frame %u header is truncated",
// 72 "ACT frame %u requires a 24-bit palette", 61 "ACT frame %u dimensions or palette
// are invalid", 62 "ACT frame %u offset overflows", 63 "ACT frame %u data is
// truncated", 65 "ACT frame allocation failed", 66 "ACT frame %u RLE is truncated",
// 67 "ACT frame %u run exceeds its row", 68 "ACT frame %u palette index is invalid".
bool NimbraAct_Decode(const uint8_t* bytes, size_t size, NimbraIndexedFrames* out_frames, VekFormatError* error);

// An XACT resource's payload as RGBA8 frames: written pixels take their palette
// colour with alpha 255, the rest stay transparent black. 69 "invalid XACT output",
// the ACT decode's failures, 71 "XACT RGBA allocation failed".
bool VekXact_DecodeRgba8(const uint8_t* bytes, size_t size, VekRgbaFrames* out_frames, VekFormatError* error);
