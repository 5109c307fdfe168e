// The officer talk: a close-up of the briefing officer or the second officer before or
// after a mission, a list of the mission's questions at the lower right, the answer
// page by page at the upper right with the speaker's face following its mood, the
// answer spoken from a voice file of the installation, and after a mission a generated
// report of the flight. The map room shares the speech and the report. Main thread only.
#pragma once

#include "ravik/xmem.h"

#include <cstddef>
#include <cstdint>

struct RavikActor;
struct RavikInput;
struct RavikRect;
struct RavikSound;
struct VekShellHead;

enum : int32_t {
    TALK_SLOTS = 5,                  // question slots per talk mode
    TALK_ENTRIES = 7,                // five questions, the report, the leave entry
    TALK_REPORT_ID = 5,
    TALK_LEAVE_ID = 6,
    TALK_PAGE_LINES = 10,
    TALK_LINE_SIZE = 80,             // every generated line is cut to this buffer
    TALK_PAGE_TICKS = 264,
    TALK_NEVER = 2147483647,
    TALK_SPEECH_BYTES = 2048000,
    TALK_STREAM_CHUNK = 2048,
    TALK_SPECIES_LETTERS = 7,
};

// Room state the map room shares.
extern int16_t talk_mode;
extern int16_t num_talk_questions;
extern int16_t cur_talk_question;
extern int16_t active_talk_question;
extern int16_t cur_talk_paragraph;
extern int16_t num_talk_paragraphs;
extern int16_t center_line;
extern int16_t officer_mood;
extern int16_t talk_win_status[TALK_SLOTS];
extern int16_t talk_win_id[TALK_ENTRIES];
extern int32_t talk_paragraph_timer;
extern char talk_voice_mood;
extern char talk_voice_officer;
extern int16_t talk_voice_mission;
extern int16_t talk_voice_species;
extern RavikSound* talk_speech_sound;
extern uint8_t talk_speech_streaming;
extern int32_t talk_speech_pos;

// The voice folders' letters of the combat-chamber craft, for species -1 to -7.
extern const char talk_species_letter[TALK_SPECIES_LETTERS];

// ---- Question texts ----
// The display status of a question slot's text: 0 empty, 1 plain; a condition pair
// (byte 4 or 5, then b) gives b + 1 or b + 3. With `last_pair` the last pair of the
// question line counts, else the first.
int16_t talk_Question_Status(const char* text, bool last_pair);
// Whether a status is listed, by the goal-set states of the flight.
bool talk_Status_Listed(int16_t status);
// The question line without its condition pairs, cut to size - 1.
void talk_Question_Label(char* out, size_t size, const char* text);
// Line n of a slot text's answer (after the question line), cut to TALK_LINE_SIZE - 1;
// a line that starts while highlighting is on begins with byte 2. With `mood` non-null
// it gets the last mood pair's value - 1 up to and including line n (0 without one);
// the mood pairs are never shown. Returns false past the last line.
bool talk_Answer_Line(const char* text, int16_t n, char* line, int16_t* mood);
int16_t talk_Answer_Line_Count(const char* text);

// ---- The room ----
void talk_Talk(VekShellHead* head);
void talk_Set_Talk_To_Text(void);
void talk_Set_Talk_Paragraph(void);
// Opens the current entry at page 0 with its page count (the report's, or the answer's
// of the slot text `text` gives); no valid entry: page -1, no pages.
void talk_Open_Current(const char* (*text)(int16_t slot));
void talk_Get_Talk_Paragraph(char* line, int16_t n);  // TALK_LINE_SIZE bytes
void talk_Get_Talk_Question(char* text, int16_t entry);  // TALK_LINE_SIZE bytes
void talk_Set_Officer_Mood(int16_t mood);
int16_t talk_Get_Officer_Mood(void);
// The scene table: talk mode, film, background, voice letters and exit; false for a
// scene that is not a talk scene.
struct TalkScene {
    int16_t scene, mode;
    const char* film;
    const char* background;
    char mood, speaker;
    int16_t exit;
};
bool talk_Scene(int16_t scene, TalkScene* out);

// ---- The mission report ----
// Pages of a list section of E entries (8 entries a page, none when E is 0).
int16_t talk_Section_Pages(int32_t entries);
int16_t talk_Count_Debrief_Pages(void);
// The report's rows 0 to 2 of pages 0 and 1 and row 5 of page 0 come from the room:
// the map room names its combat mission and its medals its own way.
struct TalkReportStyle {
    void (*header)(char* line, int16_t row);  // rows 0 and 1 (row 2 is text 150)
    void (*medal)(char* line);                // row 5 of page 0; "" for none
    bool success;
    bool set_mood;
};
// Line n of the report (page n / 10), cut to TALK_LINE_SIZE - 1; sets center_line and,
// with the style's set_mood, the mood.
void talk_Report_Line(const TalkReportStyle* style, int16_t n, char* line);
// Text number as a report text: "1" and "2" become the highlight codes.
void talk_Report_Text(char* out, size_t size, int16_t number);
// Hit percentage of a weapon counter; 0 with no hits or no shots.
int32_t talk_Hit_Percent(int32_t hits, int32_t shots);

// ---- Speech ----
// The voice file path the selectors name (TALK_LINE_SIZE bytes); false when the
// selectors name no file.
bool talk_Voice_Path(char* out, size_t size);
void talk_Start_Speech_Stream(void);
RavikHandle talk_Alloc_Speech_Sound(void);
void talk_Free_Speech_Sound(void);
void talk_Speech_User_Func(RavikSound* sound, int32_t frame);
void talk_Set_Voice_Species_Mission(void);

// ---- Handlers ----
int16_t talk_iupdate_Talk(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t flag, int16_t b1,
                          int16_t b2, int16_t x, int16_t y);
void talk_iuser_Talk(RavikInput* input, int32_t frame);
void talk_idraw_Talk(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t draw);
int16_t talk_iupdate_Answer(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t flag, int16_t b1,
                            int16_t b2, int16_t x, int16_t y);
void talk_iuser_Answer(RavikInput* input, int32_t frame);
void talk_idraw_Answer(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t draw);
void talk_user_Talk_Eyes(RavikActor* face, int32_t frame);
void talk_end_View(uint32_t frame);

// For tests: the room's inputs, the answer's page-back flag, and a clean state.
RavikInput* talk_List_Input(void);
RavikInput* talk_Answer_Input(void);
void talk_Reset(void);
// Test hook: paging as if the list selected `entry` at frame f, and a click on the
// answer (second button when `back`).
void talk_Choose_Entry(int16_t entry, int32_t frame);
void talk_Click_Answer(bool back, int32_t frame);
