// The pilot panel beside the registration list: a short animation that types in the
// headings, widens the frame lines, lights up the name, opens a lost pilot's status
// band and sweeps down over the rank, score and difficulty. It loads the chosen pilot
// at frame 2, so what it shows is the current pilot record.
#include "game/frontend/register.h"

#include "game/frontend/input_words.h"
#include "game/frontend/pilot.h"
#include "game/frontend/soundext.h"
#include "game/frontend/textext.h"
#include "ravik/xdirty.h"
#include "ravik/xfont.h"
#include "ravik/xinpattr.h"
#include "ravik/xpaint.h"
#include "services/vek_profile.h"

#include <cstdio>
#include <cstring>

namespace {

// kLostStates is also the highest status value with its own text; a larger status falls back to
// it.
enum { kLastFrame = 256, kRankTexts = 7, kDifficulties = 3, kLostStates = 2 };

// Compares in 32 bits and narrows afterwards, so the smaller of the two values must fit in 16
// bits.
int16_t min16(int32_t a, int32_t b) { return (int16_t)(a < b ? a : b); }

// Prints at most the first count characters by cutting a local copy, so the caller's text stays
// whole. A negative count prints an empty string, and a count past the end of the text changes
// nothing.
void print_first(const char* text, int32_t count, int16_t x, int16_t y, uint16_t font, int16_t colour)
{
    char cut[TEXTEXT_TEXT_MAX];
    snprintf(cut, sizeof(cut), "%s", text);
    if (count < 0) count = 0;
    if (count < (int32_t)sizeof(cut)) cut[count] = '\0';
    (void)xfont_Print_Clipped_Text(cut, x, y, font, colour);
}

// The pilot chosen in the list loads at frame 2; a file that no longer loads loses
// its selection and the name field. A typed name the list does not hold shows its own
// pilot when it has a file (the list stops at its size), else a new pilot.
void load_chosen_pilot(void)
{
    shipext_Init_Pilot();
    // Without a list selection the name field decides. A name that is not valid or has no file
    // loads nothing, and the typed text stays in the field either way.
    if (pilot_active == -1) {
        const char* typed = register_Name_Text();
        char name[VEK_PILOT_NAME_MAX + 1] = {};
        if (typed) snprintf(name, sizeof(name), "%.16s", typed);
        if (VekPilotName_Valid(name) && register_Pilot_File_Exists(name)) (void)shipext_Load_Pilot(name);
        return;
    }
    const char* file = register_Pilot_File_Name(pilot_active);
    char name[VEK_PILOT_NAME_MAX + 1] = {};
    if (file) snprintf(name, sizeof(name), "%.16s", file);
    if (!file || !shipext_Load_Pilot(name)) {
        char* text = register_Name_Text();
        if (text) text[0] = '\0';
        pilot_active = -1;
        // The field was emptied behind its input's back, so it needs a refresh to show the change.
        if (register_room.pilot_name_input) xinpattr_Refresh_Input(register_room.pilot_name_input);
    }
}

// Record values as text numbers of their own groups, whatever the file held.
int16_t rank_text(void) { return (int16_t)(1 + (pilot_record.rank < kRankTexts ? pilot_record.rank : kRankTexts - 1)); }
// Maps 0, 1 and 2 to texts 29, 30 and 31; a stored 7 also gives 31.
int16_t difficulty_text(void)
{
    return (int16_t)(29 + (pilot_record.difficulty < kDifficulties ? pilot_record.difficulty : kDifficulties - 1));
}
// Maps 0, 1 and 2 to texts 10, 11 and 12; a higher status gives 12.
int16_t status_text(void)
{
    return (int16_t)(10 + (pilot_record.status <= kLostStates ? (int32_t)pilot_record.status : (int32_t)kLostStates));
}

} // namespace

// Each pointer may be null when the caller does not want that number.
void register_Panel_Texts(int16_t* rank, int16_t* difficulty, int16_t* status)
{
    if (rank) *rank = rank_text();
    if (difficulty) *difficulty = difficulty_text();
    if (status) *status = status_text();
}

// Only raises the request; register_iuser_Pilot_Info sees the 1 on its next call, zeroes the
// counter and moves on to running.
void register_Start_Pilot_Info(void)
{
    if (register_room.pilot_info) VekInput_SetWord1(register_room.pilot_info, 1);
}

// With activation 0 the user function no longer advances the counter and the draw function paints
// just the background. The refresh makes that empty panel reach the screen.
void register_Stop_Pilot_Info(void)
{
    if (!register_room.pilot_info) return;
    VekInput_SetWord1(register_room.pilot_info, 0);
    xinpattr_Refresh_Input(register_room.pilot_info);
}

void register_iuser_Pilot_Info(RavikInput* input, int32_t frame)
{
    (void)frame;
    int16_t activation = VekInput_Word1(input);
    if (activation == 1) {
        // The call that starts the run leaves the counter at 0; counting begins with the next one
        // and stops at kLastFrame.
        VekInput_SetWords(input, 2, 0);
    } else if (activation == 2) {
        int16_t n = VekInput_Word2(input);
        if (n < kLastFrame) {
            n++;
            VekInput_SetWord2(input, n);
            if (n == 2) (void)soundext_Play_SFX(9, 64);
        }
    }
}

// Every position and colour is worked out from the counter, so no drawing state is kept between
// calls. The exception is the load, which needs a draw while the counter stands at 2. Nothing from
// the pilot record is drawn before frame 16, so the previous pilot's values do not show.
void register_idraw_Pilot_Info(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh)
{
    (void)refresh;
    const bool vek98 = VekProfile_UsesVek98Frontend();
    const int16_t left = frame->left, top = frame->top, right = frame->right, bottom = frame->bottom;
    (void)xpaint_Paint_Clipped_Rect(frame, 16);
    const int16_t activation = VekInput_Word1(input);
    if (activation != 0) {
        const int32_t n = VekInput_Word2(input);
        const int16_t h2 = vek98 ? xfont_Get_FontID_Height(2) : 0;
        const int16_t h3 = vek98 ? xfont_Get_FontID_Height(3) : 0;
        // B is the full height of the status band and b the part open so far, one row per frame
        // from frame 16. With B at 6, a lost pilot has b = 3 at frame 18 and 6 from frame 21; an
        // active pilot keeps 0.
        const int32_t B = vek98 ? h3 + 1 : 6;
        const int32_t b = n > 15 && pilot_record.status != 0 ? min16(n - 15, B) : 0;
        // The sweep position moves two rows per frame, but stays at 0 while the band opens because
        // b grows as fast as n. With B at 6, frame 21 gives 0 and frame 22 gives 2.
        const int32_t m = 2 * (n - 15 - b);
        const int32_t e = min16(n, 15);
        const uint16_t font = vek98 ? 3 : 1;

        // The backing grows two rows per frame, from two rows at frame 8, until it reaches the
        // bottom.
        if (n > 7) {
            RavikRect bar;
            xrect_Set_Rect(&bar, left, top, right, min16(top + 2 * n - 14, bottom));
            (void)xpaint_Paint_Clipped_Rect(&bar, 240);
        }
        // One more character per frame, brightening as it goes: frame 3 shows three characters in
        // colour 243.
        print_first(textext_Get_Text(13), min16(n, 8), (int16_t)(left + (vek98 ? 30 : 11)), (int16_t)(top + 1), font,
                    (int16_t)(n < 8 ? 240 + n : 247));
        // The second heading runs four frames behind the first, through the same colours.
        if (n > 3) {
            print_first(textext_Get_Text(14), min16(n - 4, 8), (int16_t)(left + (vek98 ? 26 : 10)),
                        (int16_t)(top + (vek98 ? h3 + 1 : 7)), font, (int16_t)(n <= 11 ? 236 + n : 247));
        }
        // The colour steps through 19, 23, 27 and 31, two frames each, and repeats every eight
        // frames.
        if (n <= 15) {
            (void)xfont_Print_Clipped_Text(textext_Get_Text(16), (int16_t)(left + (vek98 ? 20 : 10)),
                                           (int16_t)(top + (vek98 ? (bottom - top) / 2 : 36)), font,
                                           (int16_t)(19 + ((2 * n) & 12)));
        }
        // The lines start 15 pixels short at both ends and gain one pixel per side each frame,
        // reaching full width at frame 15. The lower line also moves down by b to make room for
        // the band.
        const int16_t line_x = (int16_t)(left + 15 - e);
        const int16_t line_len = (int16_t)((right - left) - 30 + 2 * e);
        const int16_t line_colour = (int16_t)(240 + e / 2);
        (void)xpaint_Horiz_Clipped_Line(line_x, (int16_t)(top + (vek98 ? 2 * h3 + 3 : 14)), line_len, line_colour);
        (void)xpaint_Horiz_Clipped_Line(line_x, (int16_t)(top + b + (vek98 ? 3 * h3 + 4 : 22)), line_len, line_colour);

        if (n > 15 + b) {
            const int16_t width = (int16_t)(right - left);
            // The trail is drawn from its dimmest line to its brightest, with the head last, so
            // the brighter one wins where they share a row, as they do on VEK98. The head stops at
            // 62 while the trail runs out behind it, the last line going once m passes 68.
            for (int32_t k = 7; k >= 1; k--) {
                if (m - k >= 0 && m - k <= 61) {
                    int16_t y = (int16_t)(vek98 ? bottom - 3 : top + b + 23 + m - k);
                    (void)xpaint_Horiz_Clipped_Line(left, y, width, (int16_t)(247 - k));
                }
            }
            int16_t head = (int16_t)(vek98 ? bottom - 3 : top + b + 23 + min16(m, 62));
            (void)xpaint_Horiz_Clipped_Line(left, head, width, 247);
        }

        char name[VEK_PILOT_NAME_MAX + 1];
        snprintf(name, sizeof(name), "%.16s", register_Name_Text() ? register_Name_Text() : "");

        if (n == 2) {
            load_chosen_pilot();
        } else {
            if (n > 7) {
                char shown[VEK_PILOT_NAME_MAX + 1];
                VekPilotName_CopyForDisplay(shown, 17, name);
                RavikRect r;
                if (vek98) {
                    xrect_Set_Rect(&r, left, (int16_t)(top + 2 * h3 + 4), right, (int16_t)(top + 3 * h3 + 4));
                } else {
                    xrect_Set_Rect(&r, left, (int16_t)(top + 17), right, (int16_t)(top + 22));
                }
                (void)xfont_Print_Centered_Text(shown, &r, font, (int16_t)(n < 15 ? 240 + n : 255));
                // The status text waits until the band is fully open, then cycles through colours
                // 252 to 255. It rests at 252 when the counter stops at 256.
                if (n > 15 && pilot_record.status != 0 && b == B) {
                    xrect_Offset_Rect(&r, 0, (int16_t)(vek98 ? h3 : 6));
                    (void)xfont_Print_Centered_Text(textext_Get_Text(status_text()), &r, font,
                                                    (int16_t)(252 + ((n & 7) >> 1)));
                }
            }
            // Cannot hold while the band is opening, since b is then n - 15. For an active pilot
            // the fade runs from c = 0 at frame 18 to 7 at frame 25.
            if (n > 17 + b) {
                const int16_t c = min16(n - 18 - b, 7);
                const int16_t label_colour = (int16_t)(240 + c), value_colour = (int16_t)(248 + c);
                const uint16_t label_font = vek98 ? 2 : 0, value_font = vek98 ? 3 : 1;
                const int16_t x = (int16_t)(left + 2);
                char score[16];
                // The score prints as unsigned, so a negative value would appear as a large
                // positive number.
                snprintf(score, sizeof(score), "%lu", (unsigned long)(uint32_t)pilot_record.score);
                xfont_Enable_FontID_Shadow(label_font);
                xfont_Enable_FontID_Shadow(value_font);
                // Copies: the text table's buffer is shared by every lookup.
                char rank[TEXTEXT_TEXT_MAX], difficulty[TEXTEXT_TEXT_MAX];
                textext_Copy_Text(rank, sizeof(rank), rank_text());
                textext_Copy_Text(difficulty, sizeof(difficulty), difficulty_text());
                // Text numbers of the labels, paired by index with the values below.
                const int16_t labels[3] = {8, 9, 28};
                const char* values[3] = {rank, score, difficulty};
                for (int i = 0; i < 3; i++) {
                    int16_t ly, vy;
                    if (vek98) {
                        int32_t y0 = top + b + 3 * h3 + 7, s = h2 + h3 + 12;
                        ly = (int16_t)(y0 + i * s);
                        vy = (int16_t)(ly + h2);
                    } else {
                        // Labels sit at 24, 44 and 64 rows below top + b, each value ten rows
                        // under its label.
                        ly = (int16_t)(top + b + 24 + 20 * i);
                        vy = (int16_t)(ly + 10);
                    }
                    (void)xfont_Print_Clipped_Text(textext_Get_Text(labels[i]), x, ly, label_font, label_colour);
                    (void)xfont_Print_Clipped_Text(values[i], x, vy, value_font, value_colour);
                }
                // The shadow is set per font rather than per print call, and the headings and name
                // share the value font, so it must be off again before the next draw.
                xfont_Disable_FontID_Shadow(label_font);
                xfont_Disable_FontID_Shadow(value_font);
                // The rows are printed complete and the part the sweep has not reached is painted
                // over with the background colour, starting one row below the head in the smaller
                // layout. For an active pilot the last cover is at frame 45, where m is 60.
                if (n > 15 + b && m <= 60) {
                    RavikRect cover;
                    int16_t y = (int16_t)(vek98 ? top + b + 31 + m + 5 * h3 + 2 * h2 : top + b + 24 + m);
                    xrect_Set_Rect(&cover, left, y, right, bottom);
                    (void)xpaint_Paint_Clipped_Rect(&cover, 16);
                }
            }
        }
    }
    if (xinpattr_Is_Input_Refresh(input) || xinpattr_Is_Input_Dirty(input)) (void)xdirty_Dirty_Rect(clip);
}
