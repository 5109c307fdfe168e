// Text fields ("STRG"): a line of at most 255 characters typed through a filter. The
// fields of one screen share the key focus: the one clicked last takes the keys.
// Main thread only.
#pragma once

#include "ravik/xinput.h"

constexpr int32_t RAVIK_INPUT_TYPE_STRG = RavikInputCode('S', 'T', 'R', 'G');

enum {
    RAVIK_STRING_BLOCK = 256,  // bytes of a field's text block
    RAVIK_STRING_MAX = 255,    // characters a field holds
};

// Filters.
enum : uint8_t {
    RAVIK_FILTER_PRINTABLE = 0,  // 32 to 126
    RAVIK_FILTER_LETTERS = 1,
    RAVIK_FILTER_NUMBER = 2,     // digits, and "-" only as the first character
    RAVIK_FILTER_FILE_NAME = 3,  // letters, digits, "-" and "_"
};

struct RavikStringExtra {
    RavikHandle text;  // a 256-byte block, or 0
    uint8_t filter;
    uint8_t reserved[5];
};
static_assert(sizeof(RavikStringExtra) == 8, "RavikStringExtra layout");

inline RavikStringExtra* xbtnstr_Extra(RavikInput* input)
{
    return reinterpret_cast<RavikStringExtra*>(xinput_Extra(input));
}

extern uint8_t string_button_module_gbl;

bool xbtnstr_Create_String_Button_Module(void);
void xbtnstr_Destroy_String_Button_Module(void);
// Mode 2; takes no keys until clicked (shares keys).
RavikInput* xbtnstr_Alloc_String_Button(RavikInput* parent, const RavikRect* frame, int16_t z, RavikInputUserFn user,
                                        const char* text, uint8_t filter, int16_t id);
RavikInput* xbtnstr_Generate_String_Button(RavikInput* parent, const RavikInputHeader* header, const char* text);
// Copies at most 255 characters (a longer text is cut) and requests a refresh.
void xbtnstr_Set_String_Button_Name(RavikInput* input, const char* text);
// At most 254 characters and a zero (the buffer holds 255 bytes); a full field's
// last character needs xbtnstr_Get_Clipped_String_Button_Name with 256 bytes.
void xbtnstr_Get_String_Button_Name(RavikInput* input, char* buffer);
// At most size - 1 characters and a zero.
void xbtnstr_Get_Clipped_String_Button_Name(RavikInput* input, char* buffer, int32_t size);
// Appends when the text (a 256-byte block) holds at most 254 characters: 1, else 0.
int16_t xbtnstr_Add_Key_To_String(char* text, char character);
// Whether the filter lets the character follow the text.
bool xbtnstr_Filter_Accepts(uint8_t filter, const char* text, uint16_t character);
int16_t xbtnstr_Free_String_Button(RavikInput* input);
void xbtnstr_idraw_String_Button(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh);
int16_t xbtnstr_iupdate_String_Button(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key,
                                      int16_t left, int16_t right, int16_t x, int16_t y);
