// Frontend texts by number from the three text containers, the craft, training and
// weapon-selection texts, and the timed caption lines of cutscenes and rooms (up to
// three at a time, faded through palette entries 16-31), drawn by two custom actors
// that save and restore the picture under them. The snapshot reads the caption lines.
#pragma once

#include "ravik/xactor.h"
#include "ravik/xmem.h"

#include <cstddef>
#include <cstdint>

enum {
    TEXTEXT_NUMBERS = 288,
    TEXTEXT_CAPTION_ROWS = 216,
    TEXTEXT_MAX_LINES = 3,
    TEXTEXT_TEXT_MAX = 256,
    TEXTEXT_SAVE_BYTES = 12800,
};

// Loads the three text groups (frontend bring-up) and frees them (frontend end).
void textext_Open_Text_Ext(void);
void textext_Close_Text_Ext(void);
// A scene's caption rows and their two actors; closing frees the saved picture and
// drops the lines (the actors go with the scene's view).
void textext_Open_Text_Ext_Scene(int16_t scene);
void textext_Close_Text_Ext_Scene(int16_t scene);

// The text of a frontend text number (0-287) in a shared buffer the next call
// overwrites; "*" for a number outside 0-287 or whose group is absent.
const char* textext_Get_Text(int16_t number);
// The same text copied to / appended to dst of dst_size bytes (cut, always terminated).
void textext_Copy_Text(char* dst, size_t dst_size, int16_t number);
void textext_Cat_Text(char* dst, size_t dst_size, int16_t number);
// Kinds 0, 1, 2: texts 258, 259, 260 (joystick names); other kinds leave dst alone.
void textext_Copy_Joy_Text(char* dst, size_t dst_size, int16_t kind);
// String n of group 0's paragraphs 2 (craft), 3 (training lines) and 4 (weapon
// selection); empty when absent.
void textext_Get_Ship_Text(char* dst, size_t dst_size, int16_t n);
void textext_Get_Train_Text(char* dst, size_t dst_size, int16_t n);
int16_t textext_Count_Train_Text_Lines(void);
void textext_Get_Weapon_Select_Text(char* dst, size_t dst_size, int16_t n);
// The file (0-2) of a text number, -1 outside 0-287; and its string in that file.
int16_t textext_Text_File(int16_t number);
int16_t textext_Text_String(int16_t number);

// The caption actors' functions (the display actor's user function runs every frame).
void textext_user_Text_Actor(RavikActor* actor, int32_t frame);
int16_t textext_draw_Text_Actor(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x,
                                int16_t y, int16_t flag);

// Caption state, for tests.
struct TextextLine {
    int16_t file, string, x, y, w, h, colour;
};
int16_t textext_Line_Count(void);
const TextextLine* textext_Line(int16_t i);
RavikActor* textext_Display_Actor(void);
RavikActor* textext_Restore_Actor(void);
RavikHandle textext_Save_Buffer(void);
void textext_Get_Scene_Rows(int16_t* start, int16_t* stop);
// Forgets the caption lines' rectangle (a full-screen stream takes the screen over:
// nothing under the captions is restored from before it).
void textext_Clear_Text_Bounds(void);
// Start-up and tests: no groups, no scene, no lines (frees nothing).
void textext_Reset(void);

// The caption table: scene, file, start frame, end frame, x offset, y, mode; then -1.
extern const int16_t text_scene_list_gbl[TEXTEXT_CAPTION_ROWS + 1][7];

// A caption line as the snapshot reads it (88 bytes).
struct VekRecoveredTextLine {
    char text[80];
    int16_t x, y;
    uint8_t colour;
    uint8_t bold_colour;
    uint8_t shadow_colour;
    uint8_t zero;
};
static_assert(sizeof(VekRecoveredTextLine) == 88, "caption line record is 88 bytes");
int16_t VekRecoveredText_SnapshotLineCount(void);
bool VekRecoveredText_ReadSnapshotLine(int row, VekRecoveredTextLine* out);
