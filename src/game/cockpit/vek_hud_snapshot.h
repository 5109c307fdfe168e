// What the cockpit panel reports while it updates its instruments, for the HUD
// snapshot: instrument values and laser charges go straight into the HUD section of the
// snapshot being built; radar blips, the radar bracket, the target display's camera and
// its subsystem point are kept here until the HUD capture copies them at the end of the
// tick. The kept state belongs to one mission: when the mission-load generation moves
// on, it reads as empty until it is recorded again. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct VekSnapshotHud;

enum : int32_t {
    VEK_HUD_RADAR_SIDES = 2,   // 0 left (front scope), 1 right (rear scope)
    VEK_HUD_RADAR_BLIPS = 48,
    VEK_HUD_INSTRUMENTS = 95,
};

struct VekHudRecordedBlip {
    uint8_t colour;
    int16_t x, y;
};

struct VekHudRecorders {
    VekHudRecordedBlip blips[VEK_HUD_RADAR_SIDES][VEK_HUD_RADAR_BLIPS];
    uint8_t bracket_side;  // the recorded side inverted
    int16_t bracket_x, bracket_y;
    // The target display's camera: the eye offset from the flight camera's eye and the
    // view basis A1..C3 (1.15).
    uint8_t pip_valid;
    uint16_t pip_target;
    int32_t pip_eye_offset[3];
    int32_t pip_basis[9];
    // The targeted subsystem's point, rotated into world axes.
    uint8_t subsystem_valid;
    uint16_t subsystem_target;
    int32_t subsystem_offset[3];
    // The lock flag the HUD capture saw last.
    uint8_t previous_lock;
};

// Recorders, called by the cockpit panel during the flight frame.
// The target display's camera for `target`: worldloc minus the flight camera's eye and
// the world-eye basis.
void VekHudSnapshot_RecordPipCamera(uint16_t target);
// The targeted subsystem's point (rotatedx, rotatedy, rotatedz) for `target`.
void VekHudSnapshot_RecordPipSubsystem(uint16_t target);
// The target display's camera and subsystem point are no more: the panel was drawn in
// full, and only a target display drawn since has them (a view without one keeps none,
// whichever views the flight passed through before).
void VekHudSnapshot_ForgetPip(void);
// One blip; an index above 47 is ignored; a non-zero side is the right radar.
void VekHudSnapshot_RecordRadarBlip(uint8_t side, uint16_t index, uint8_t colour, int16_t x, int16_t y);
// The target bracket: position, and the side stored inverted.
void VekHudSnapshot_RecordRadarBracket(uint8_t side, int16_t x, int16_t y);
// Displayed value and display byte A of an instrument entry (94 at most) of the HUD
// section being built.
void VekHudSnapshot_RecordLaserCharge(uint16_t instrument, int16_t value, uint8_t byte_a);
// The same with display byte B (distance, hardpoint, speed, throttle, replay and value
// displays).
void VekHudSnapshot_RecordInstrumentDisplay(uint16_t instrument, int16_t value, uint8_t byte_a, uint8_t byte_b);

// Copies at most size - 1 bytes of `text` and fills the rest of the buffer with NULs,
// so that a field holds nothing of an earlier, longer text (nothing for size 0; a null
// text copies as empty).
void VekHudSnapshot_CopyText(char* buffer, size_t size, const char* text);
// Copies panel text that holds colour escapes (254 and a colour byte), escapes kept:
// a plain byte only while one byte remains for the NUL, an escape only while one
// remains after it; 254 followed by NUL ends the text. The rest of the buffer is
// filled with NULs. Nothing for size 0.
void VekHudSnapshot_CopyFestringText(char* buffer, size_t size, const char* text);

// Empties every byte of the threat display's eight texts, or of the targeting
// computer's two, in a HUD section (nothing for null).
void VekHudSnapshot_ClearThreatTexts(VekSnapshotHud* hud);
void VekHudSnapshot_ClearCommandTexts(VekSnapshotHud* hud);

// The kept state of the current mission (all zero when nothing was recorded since the
// mission-load generation last moved on).
const VekHudRecorders* VekHudSnapshot_Recorders(void);
// Keeps the lock flag the HUD capture saw this tick; returns the one it saw before.
uint8_t VekHudSnapshot_ExchangeLock(uint8_t lock);
// Forgets everything recorded (start-up and tests).
void VekHudSnapshot_ResetRecorders(void);
