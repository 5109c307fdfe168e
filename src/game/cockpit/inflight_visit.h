// A visit to the in-flight rooms as the flight recording keeps it: four 18-byte records
// written after the input frame whose key opened the rooms, so that a played recording
// ends the visit as the player did (targets, closing key, repair order, detail levels,
// options and volumes). Main thread only.
//
// Record layout (little-endian, unused bytes zero):
//   1  previous target, current target, closing key, visit result (i16)
//   2  the ten repair positions, each pair of bytes swapped
//   3  star ship explosion detail; debris | backdrop << 4 | star detail << 8 | star ship
//      detail << 12; gouraud | markings << 8 | ship detail << 12 (signed nibble);
//      hyperspace detail | face budget << 8
//   4  cheat | unlimited << 4 | invulnerable << 8 | collision << 12; sound level flag |
//      sound level << 8; music level flag | music level << 8; speech level
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t {
    VEK_VISIT_RECORDS = 4,
    VEK_VISIT_RECORD_BYTES = 18,
    VEK_VISIT_BYTES = VEK_VISIT_RECORDS * VEK_VISIT_RECORD_BYTES,
    // The visit result of a payload that could not be read.
    VEK_VISIT_UNREADABLE = 0xFFFF,
};

struct VekVisitPayload {
    uint16_t previous_target;
    uint16_t target;
    uint16_t closing_key;
    int16_t result;
    uint8_t repair_priority[10];
    int16_t starshipexplodetail;
    uint8_t drawdebrisflag;
    uint8_t drawbackdropflag;
    int16_t stardetaillevel;
    int16_t starshipdetail;
    uint8_t gouraudflag;
    int16_t drawmarkingsflag;
    int16_t shipdetailvalue;
    int16_t hyperspacedetail;
    int16_t shipdetailpolycnt;
    uint8_t cheatingflag;
    uint8_t inflight_unlimited;
    uint8_t inflight_invulnerable;
    uint8_t inflight_collision;
    uint8_t soundvolflag;
    uint8_t inflight_sound_vol;
    uint8_t musicvolflag;
    uint8_t inflight_music_vol;
    uint8_t inflight_speech_vol;
};

// The flight's current values, with the closing key and the visit result.
void VekVisitPayload_Capture(VekVisitPayload* payload, uint16_t closing_key, int16_t result);
// Record `index` (0-3) of the payload into 18 bytes.
void VekVisitPayload_EncodeRecord(const VekVisitPayload* payload, int32_t index, uint8_t* out18);
// Record `index` (0-3) from 18 bytes into the payload's fields; false (with the reason
// in `why`, which may be null) when a value lies outside what the flight can hold: a
// handle that names no object, a key above 255, a result outside -1..6, repair
// positions that are not 0-9 each once, a detail or option value out of its range. The
// payload's fields of that record are then unspecified.
bool VekVisitPayload_DecodeRecord(VekVisitPayload* payload, int32_t index, const uint8_t* in18, char* why,
                                  size_t why_size);
// Sets the flight's targets, inputkey, repair order, detail, option and volume values.
void VekVisitPayload_Apply(const VekVisitPayload* payload);

// Writes the four records of a visit that ended with `result` (the closing key is
// inputkey) while the flight is being recorded; each record first asks the recorder
// for its slot and nothing more is written once one is refused.
void VekInflightInfo_RecordRoom(int32_t result);
// Reads a visit back while a recording is played: the four records must all be there
// and valid, then they are applied together and the visit result is returned. A
// record that is missing or invalid stops the playback, applies nothing and gives
// VEK_VISIT_UNREADABLE.
uint16_t VekInflightInfo_ReadReplay(void);
