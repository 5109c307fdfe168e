/*
 * Keeps cockpit readings between the moment the panel computes them and the moment the HUD capture
 * reads them. The recorders reach one static record through current(), which checks the
 * mission-load generation on every access, so no separate call is needed at mission start.
 * Instrument values bypass that record and go to the snapshot builder's HUD section. The text
 * helpers use neither and work on the caller's memory.
 */
#include "game/cockpit/vek_hud_snapshot.h"

#include <cstring>

#include "game/flight/create.h"
#include "game/flight/pai.h"
#include "game/render/fview.h"
#include "game/render/vek_camera.h"
#include "game/vek_recovered_data.h"
#include "services/vek_snapshot.h"

namespace {

VekHudRecorders s_state;
uint32_t s_generation;

// The state of the current mission: a new mission-load generation starts it empty, so
// a mission never shows the target display or radar of the one before.
VekHudRecorders& current(void)
{
    const uint32_t generation = VekRecoveredData_MissionLoadGeneration();
    if (generation != s_generation) {
        std::memset(&s_state, 0, sizeof(s_state));
        s_generation = generation;
    }
    return s_state;
}

} // namespace

void VekHudSnapshot_RecordPipCamera(uint16_t target)
{
    VekHudRecorders& s = current();
    // Subtracting as unsigned lets the difference wrap instead of overflowing a signed int, which
    // is undefined: 2147483647 minus -1 gives -2147483648.
    s.pip_eye_offset[0] = (int32_t)((uint32_t)worldlocx - (uint32_t)camera.eye[0]);
    s.pip_eye_offset[1] = (int32_t)((uint32_t)worldlocy - (uint32_t)camera.eye[1]);
    s.pip_eye_offset[2] = (int32_t)((uint32_t)worldlocz - (uint32_t)camera.eye[2]);
    const int32_t basis[9] = {worldeyeA1, worldeyeA2, worldeyeA3, worldeyeB1, worldeyeB2,
                              worldeyeB3, worldeyeC1, worldeyeC2, worldeyeC3};
    std::memcpy(s.pip_basis, basis, sizeof(basis));
    s.pip_target = target;
    s.pip_valid = 1;
}

void VekHudSnapshot_RecordPipSubsystem(uint16_t target)
{
    VekHudRecorders& s = current();
    // The point comes from globals, so the call must be made while they still hold this target's
    // rotated point.
    s.subsystem_offset[0] = rotatedx;
    s.subsystem_offset[1] = rotatedy;
    s.subsystem_offset[2] = rotatedz;
    s.subsystem_target = target;
    s.subsystem_valid = 1;
}

void VekHudSnapshot_ForgetPip(void)
{
    VekHudRecorders& s = current();
    // Clearing the flags is enough; offsets, basis and target numbers keep their old values, so a
    // reader must test the flag first.
    s.pip_valid = 0;
    s.subsystem_valid = 0;
}

void VekHudSnapshot_RecordRadarBlip(uint8_t side, uint16_t index, uint8_t colour, int16_t x, int16_t y)
{
    if (index >= VEK_HUD_RADAR_BLIPS) return;
    VekHudRecordedBlip& b = current().blips[side ? 1 : 0][index];
    b.colour = colour;
    b.x = x;
    b.y = y;
}

void VekHudSnapshot_RecordRadarBracket(uint8_t side, int16_t x, int16_t y)
{
    VekHudRecorders& s = current();
    // Flips the lowest bit alone, so 0 becomes 1 and 1 becomes 0. Unlike the blip recorder, it
    // does not fold other non-zero sides to 1.
    s.bracket_side = (uint8_t)(side ^ 1);
    s.bracket_x = x;
    s.bracket_y = y;
}

void VekHudSnapshot_RecordLaserCharge(uint16_t instrument, int16_t value, uint8_t byte_a)
{
    if (instrument >= VEK_HUD_INSTRUMENTS) return;
    // display_b is left as it was in the entry.
    VekSnapshotInstrument& e = VekSnapshotBuilder_HudMut()->instruments[instrument];
    e.value = value;
    e.display_a = byte_a;
}

void VekHudSnapshot_RecordInstrumentDisplay(uint16_t instrument, int16_t value, uint8_t byte_a, uint8_t byte_b)
{
    if (instrument >= VEK_HUD_INSTRUMENTS) return;
    VekSnapshotInstrument& e = VekSnapshotBuilder_HudMut()->instruments[instrument];
    e.value = value;
    e.display_a = byte_a;
    e.display_b = byte_b;
}

void VekHudSnapshot_CopyText(char* buffer, size_t size, const char* text)
{
    if (!buffer || size == 0) return;
    size_t n = 0;
    // With size 4, "ABCDE" stops at n = 3 after "ABC", which leaves one byte for the NUL.
    if (text)
        for (; text[n] && n + 1 < size; ++n) buffer[n] = text[n];
    std::memset(buffer + n, 0, size - n);
}

void VekHudSnapshot_ClearThreatTexts(VekSnapshotHud* hud)
{
    if (!hud) return;
    std::memset(hud->threat_text_1, 0, sizeof(hud->threat_text_1));
    std::memset(hud->threat_text_2, 0, sizeof(hud->threat_text_2));
    std::memset(hud->threat_text_3, 0, sizeof(hud->threat_text_3));
    std::memset(hud->threat_text_4, 0, sizeof(hud->threat_text_4));
    std::memset(hud->threat_text_5, 0, sizeof(hud->threat_text_5));
    std::memset(hud->threat_text_6, 0, sizeof(hud->threat_text_6));
    std::memset(hud->threat_text_7, 0, sizeof(hud->threat_text_7));
    std::memset(hud->threat_text_8, 0, sizeof(hud->threat_text_8));
}

void VekHudSnapshot_ClearCommandTexts(VekSnapshotHud* hud)
{
    if (!hud) return;
    std::memset(hud->command_object_text, 0, sizeof(hud->command_object_text));
    std::memset(hud->command_text, 0, sizeof(hud->command_text));
}

void VekHudSnapshot_CopyFestringText(char* buffer, size_t size, const char* text)
{
    if (!buffer || size == 0) return;
    size_t n = 0;
    // Read as unsigned, since a signed char would never compare equal to 254.
    const unsigned char* p = (const unsigned char*)text;
    while (p && *p) {
        if (*p == 254) {
            // An escape is copied whole or not at all: with size 4 it fits at n = 1, filling bytes
            // 1 and 2, but at n = 2 the copy ends.
            if (p[1] == 0 || n + 2 >= size) break;
            buffer[n++] = (char)p[0];
            buffer[n++] = (char)p[1];
            p += 2;
            continue;
        }
        if (n + 1 >= size) break;
        buffer[n++] = (char)*p++;
    }
    std::memset(buffer + n, 0, size - n);
}

const VekHudRecorders* VekHudSnapshot_Recorders(void) { return &current(); }

uint8_t VekHudSnapshot_ExchangeLock(uint8_t lock)
{
    VekHudRecorders& s = current();
    // In a new mission the first call returns 0, because current() has just emptied the record.
    const uint8_t previous = s.previous_lock;
    s.previous_lock = lock;
    return previous;
}

void VekHudSnapshot_ResetRecorders(void)
{
    std::memset(&s_state, 0, sizeof(s_state));
    // Taking over the present generation spares the next access a second clearing.
    s_generation = VekRecoveredData_MissionLoadGeneration();
}
