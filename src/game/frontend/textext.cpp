// Frontend texts and caption lines.
#include "game/frontend/textext.h"

#include "game/frontend/foption.h"
#include "game/frontend/frontimage.h"
#include "game/frontend/shellext.h"
#include "game/sound/gamesnd.h"
#include "ravik/xactcust.h"
#include "ravik/xcanvas.h"
#include "ravik/xdirty.h"
#include "ravik/xfont.h"
#include "ravik/xmem.h"
#include "ravik/xparagrp.h"
#include "ravik/xres.h"
#include "ravik/xview.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Rows of one scene must stand together, because the scene lookup takes a single run. Rows of one
// file must too, because a row's string number is its distance from the file's first row. Column 1
// indexes the three-entry file tables, so it has to be 0, 1 or 2. The closing row of -1 stops both
// scans in textext_Open_Text_Ext_Scene.
const int16_t text_scene_list_gbl[TEXTEXT_CAPTION_ROWS + 1][7] = {
#include "game/frontend/textext_captions.inc"
    {-1, -1, -1, -1, -1, -1, -1},
};

namespace {

enum { kFiles = 3, kCanvasBytes = 320 * 200 };
const char* const kContainer[kFiles] = {"vektext0.rxa", "vektext1.rxa", "vektext2.rxa"};
const char* const kGroup[kFiles] = {"vektext0", "vektext1", "vektext2"};

// A handle of 0 marks a group that is not loaded; the readers below test for a value above 0
// before using one.
RavikHandle s_para[kFiles];
int16_t s_string[TEXTEXT_NUMBERS];
char s_text[TEXTEXT_TEXT_MAX];
int16_t s_first_row[kFiles];  // first caption row of each file

// Rebuilt from the start by each textext_user_Text_Actor call; entries from s_num_lines on are
// leftovers and must not be read.
TextextLine s_lines[TEXTEXT_MAX_LINES];
int16_t s_num_lines;
// s_bounds encloses the captions now shown. s_prev_bounds is its value from the update before,
// which is where the saved picture has to go back.
RavikRect s_bounds, s_prev_bounds;
RavikHandle s_buffer;
// Half-open row range of the open scene, s_stop being one past its last row; both are -1 while no
// scene is open.
int16_t s_start = -1, s_stop = -1;
RavikActor* s_display;
RavikActor* s_restore;

enum { kDisplayMode = 0, kRestoreMode = 1 };

// Texts 0-266 lie in file 0, 267-273 in file 1 and the rest in file 2. The caller checks the
// range.
int16_t file_of(int16_t number) { return number < 267 ? 0 : number < 274 ? 1 : 2; }

void build_tables()
{
    int16_t count[kFiles] = {};
    // Numbers each text within its own file by counting as it goes: text 267 becomes string 0 of
    // file 1, and 274 string 0 of file 2.
    for (int16_t n = 0; n < TEXTEXT_NUMBERS; ++n)
        s_string[n] = count[file_of(n)]++;
    int16_t first[kFiles] = {-1, -1, -1};
    for (int16_t r = 0; r < TEXTEXT_CAPTION_ROWS; ++r) {
        int16_t f = text_scene_list_gbl[r][1];
        if (first[f] < 0)
            first[f] = r;
    }
    // A file without caption rows gets 0 in place of -1, so the subtraction in
    // textext_user_Text_Actor has a valid base.
    for (int f = 0; f < kFiles; ++f)
        s_first_row[f] = first[f] < 0 ? 0 : first[f];
}

void copy_cut(char* dst, size_t size, const char* src)
{
    if (!dst || size == 0)
        return;
    // snprintf cuts the text to size - 1 characters and still terminates it; a null source gives
    // an empty string.
    snprintf(dst, size, "%s", src ? src : "");
}

void group_string(char* dst, size_t size, int file, uint16_t paragraph, int16_t n)
{
    if (!dst || size == 0)
        return;
    // Emptied first, so a group that is not loaded or a negative string number leaves an empty
    // text and not old bytes.
    dst[0] = '\0';
    if (s_para[file] > 0 && n >= 0)
        xparagrp_Get_Paragraph_String(s_para[file], dst, paragraph, uint16_t(n), size);
}

// The caption text of a table row (paragraph 1 of its file).
void caption_text(char* dst, size_t size, int16_t file, int16_t string)
{
    group_string(dst, size, file, 1, string);
}

// Modes 2 and 3 have fixed colours. The others climb from 16 to 31 and fall back near the end,
// mode 1 at double speed. In mode 0 from frame 100 to 200, frame 100 gives 16, 115 gives 31 and
// 199 gives 17.
int16_t line_colour(int16_t mode, int32_t f, int32_t start, int32_t end)
{
    if (mode == 2)
        return 13;
    if (mode == 3)
        return 3;
    int32_t k = mode == 1 ? 2 : 1;
    int32_t in = k * (f - start);
    // The rise is tested first, so a line too short for both ramps only brightens: one lasting 10
    // frames in mode 0 ends at 25.
    if (in <= 15)
        return int16_t(16 + in);
    return int16_t(16 + std::min<int32_t>(k * (end - f), 15));
}

// Lines of modes 2 and 3 appear only when option word 6 is set or no digital sound exists; lines
// of other modes always pass.
bool mode_shown(int16_t mode)
{
    if (mode != 2 && mode != 3)
        return true;
    return options_gbl.word[6] != 0 || digital_exists == 0;
}

// A save buffer of at least need bytes (at most the canvas), or 0.
RavikHandle save_buffer(int32_t need)
{
    // With no buffer none is created here, so a scene opened without one stays without one.
    if (s_buffer <= 0 || need <= 0)
        return s_buffer;
    // The buffer starts at 12800 bytes, enough for 320 x 40. A caption area of 200 x 80 needs
    // 16000 and makes it grow. The old contents are not carried over, since the caller fills the
    // buffer straight away.
    if (uint32_t(need) <= xmemhdl_Get_Handle_Size(s_buffer))
        return s_buffer;
    RavikHandle grown = xmemhdl_Alloc_Handle(uint32_t(std::min(need, int32_t(kCanvasBytes))), 0);
    if (grown <= 0)
        return s_buffer;
    xmemhdl_Free_Handle(s_buffer);
    s_buffer = grown;
    return s_buffer;
}

void rect_copy(bool save, const RavikRect& r)
{
    int16_t w = int16_t(r.right - r.left), h = int16_t(r.bottom - r.top);
    // An empty rectangle copies nothing in either direction, which is how cleared bounds cancel a
    // restore.
    if (w <= 0 || h <= 0)
        return;
    RavikRect part;
    xrect_Set_Rect(&part, 0, 0, w, h);
    if (save)
        stub_Copy_To_Clipped_Buffer(save_buffer(int32_t(w) * h), &part, r.left, r.top, w, h);
    else
        stub_Copy_From_Clipped_Buffer(s_buffer, &part, r.left, r.top, w, h);
}

} // namespace

void textext_Clear_Text_Bounds(void) { xrect_Clear_Rect(&s_bounds); }

void textext_Reset(void)
{
    for (RavikHandle& h : s_para)
        h = 0;
    s_num_lines = 0;
    s_buffer = 0;
    s_start = s_stop = -1;
    s_display = s_restore = nullptr;
    xrect_Clear_Rect(&s_bounds);
    xrect_Clear_Rect(&s_prev_bounds);
    build_tables();
}

void textext_Open_Text_Ext(void)
{
    for (int f = 0; f < kFiles; ++f) {
        RavikResFile* c = shellext_Open_Empire_Resource(kContainer[f]);
        if (!c)
            continue;
        // The paragraph handle is kept after its container is closed. A container that cannot be
        // opened is skipped, and the other groups still load.
        s_para[f] = xparagrp_Res_Paragraph(c, kGroup[f]);
        xres_Close_Resource(c);
    }
    build_tables();
}

void textext_Close_Text_Ext(void)
{
    for (RavikHandle& h : s_para) {
        if (h > 0)
            xparagrp_Free_Paragraph(h);
        // Zeroing the handle keeps a second close from freeing it again and makes later lookups
        // answer "*".
        h = 0;
    }
}

int16_t textext_Text_File(int16_t number)
{
    return number < 0 || number >= TEXTEXT_NUMBERS ? int16_t(-1) : file_of(number);
}

int16_t textext_Text_String(int16_t number)
{
    if (number < 0 || number >= TEXTEXT_NUMBERS)
        return -1;
    // Rebuilt on each call, so the answer does not depend on the groups having been opened first.
    build_tables();
    return s_string[number];
}

const char* textext_Get_Text(int16_t number)
{
    int16_t f = textext_Text_File(number);
    if (f < 0 || s_para[f] <= 0) {
        copy_cut(s_text, sizeof s_text, "*");
        return s_text;
    }
    group_string(s_text, sizeof s_text, f, 0, textext_Text_String(number));
    return s_text;
}

void textext_Copy_Text(char* dst, size_t dst_size, int16_t number) { copy_cut(dst, dst_size, textext_Get_Text(number)); }

void textext_Cat_Text(char* dst, size_t dst_size, int16_t number)
{
    if (!dst || dst_size == 0)
        return;
    size_t used = strnlen(dst, dst_size);
    // No terminator within dst_size means there is no end to append to, so dst stays as it is.
    // Otherwise, with "abc" in 10 bytes, 7 bytes remain: six characters and the terminator.
    if (used >= dst_size)
        return;
    copy_cut(dst + used, dst_size - used, textext_Get_Text(number));
}

void textext_Copy_Joy_Text(char* dst, size_t dst_size, int16_t kind)
{
    if (kind >= 0 && kind <= 2)
        textext_Copy_Text(dst, dst_size, int16_t(258 + kind));
}

void textext_Get_Ship_Text(char* dst, size_t dst_size, int16_t n) { group_string(dst, dst_size, 0, 2, n); }
void textext_Get_Train_Text(char* dst, size_t dst_size, int16_t n) { group_string(dst, dst_size, 0, 3, n); }
int16_t textext_Count_Train_Text_Lines(void) { return s_para[0] > 0 ? xparagrp_Count_Paragraph_Strings(s_para[0], 3) : 0; }
void textext_Get_Weapon_Select_Text(char* dst, size_t dst_size, int16_t n) { group_string(dst, dst_size, 0, 4, n); }

void textext_Open_Text_Ext_Scene(int16_t scene)
{
    build_tables();
    s_start = s_stop = -1;
    s_num_lines = 0;
    int16_t i = 0;
    while (text_scene_list_gbl[i][0] != -1 && text_scene_list_gbl[i][0] != scene)
        ++i;
    // A scene without captions leaves the range at -1 and gets neither buffer nor actors.
    if (text_scene_list_gbl[i][0] == -1)
        return;
    s_start = i;
    while (text_scene_list_gbl[i][0] == scene)
        ++i;
    s_stop = i;
    RavikView* view = xview_Get_Current_View();
    // The picture is saved only when the view does not erase itself. The handle is overwritten
    // without a free, so the scene before must have been closed.
    if (view && view->global_erase == 0)
        s_buffer = xmemhdl_Alloc_Handle(TEXTEXT_SAVE_BYTES, 0);
    xrect_Clear_Rect(&s_bounds);
    xrect_Clear_Rect(&s_prev_bounds);
    RavikRect frame;
    xrect_Set_Rect(&frame, 0, 0, 320, 200);
    // The two z planes lie at opposite ends of the order, leaving the scene's other actors between
    // restoring the picture and drawing the captions.
    s_restore = xactcust_Alloc_Custom_Actor(0, &frame, 0, 0, 10000);
    s_display = xactcust_Alloc_Custom_Actor(0, &frame, 0, 0, -10000);
    for (RavikActor* a : {s_restore, s_display}) {
        if (!a)
            continue;
        a->user_word1 = a == s_restore ? kRestoreMode : kDisplayMode;
        a->width = 320;
        a->height = 200;
        xactor_Set_Actor_Draw_Function(a, textext_draw_Text_Actor);
        xactor_Hide_Actor(a);
    }
    // Only the display actor has an update function; it shows and hides both actors, even while it
    // is hidden itself.
    if (s_display)
        xactor_Set_Actor_User_Function(s_display, textext_user_Text_Actor);
}

void textext_Close_Text_Ext_Scene(int16_t)
{
    if (s_buffer > 0)
        xmemhdl_Free_Handle(s_buffer);
    s_buffer = 0;
    s_num_lines = 0;
    s_start = s_stop = -1;
    s_display = s_restore = nullptr;
}

void textext_user_Text_Actor(RavikActor*, int32_t frame)
{
    // Must come before the new bounds are worked out, or the restore would put the picture back in
    // the wrong place.
    s_prev_bounds = s_bounds;
    s_num_lines = 0;
    for (int16_t r = s_start; r >= 0 && r < s_stop && s_num_lines < TEXTEXT_MAX_LINES; ++r) {
        const int16_t* row = text_scene_list_gbl[r];
        int16_t file = row[1], start = row[2], end = row[3], mode = row[6];
        // The end frame is exclusive. Rows that are skipped here take none of the three line
        // slots; once those are full, later rows are dropped.
        if (frame < start || frame >= end || !mode_shown(mode) || s_para[file] <= 0)
            continue;
        TextextLine& l = s_lines[s_num_lines++];
        l.file = file;
        l.string = int16_t(r - s_first_row[file]);
        char text[TEXTEXT_TEXT_MAX];
        caption_text(text, sizeof text, l.file, l.string);
        int16_t font = xfont_Get_Font();
        // The width must be measured in font 0, the font the captions are printed in; the font in
        // use before is put back afterwards.
        xfont_Set_Font(0);
        l.w = xfont_Get_String_Width(text);
        xfont_Set_Font(uint16_t(font));
        l.h = xfont_Get_FontID_Height(0);
        // The offset counts from the screen's middle: offset 0 and width 101 give x = 160 - 50 =
        // 110.
        l.x = int16_t(160 + row[4] - l.w / 2);
        l.y = row[5];
        l.colour = line_colour(mode, frame, start, end);
    }
    if (s_num_lines > 0) {
        // The restore actor starts one update after the display actor, because only then has a
        // picture been saved. At the end the order is the same: the first update without lines
        // hides the display actor, the restore actor clears the last captions, and the next update
        // hides it.
        if (s_display && xactor_Is_Actor_Visible(s_display)) {
            if (s_restore)
                xactor_Show_Actor(s_restore);
        } else if (s_display) {
            xactor_Show_Actor(s_display);
        }
        RavikRect u;
        xrect_Set_Rect(&u, s_lines[0].x, s_lines[0].y, int16_t(s_lines[0].x + s_lines[0].w),
                       int16_t(s_lines[0].y + s_lines[0].h));
        for (int16_t i = 1; i < s_num_lines; ++i) {
            RavikRect r;
            xrect_Set_Rect(&r, s_lines[i].x, s_lines[i].y, int16_t(s_lines[i].x + s_lines[i].w),
                           int16_t(s_lines[i].y + s_lines[i].h));
            xrect_Enclose_Rect(&u, &r);
        }
        s_bounds = u;
    } else if (s_display && xactor_Is_Actor_Visible(s_display)) {
        xactor_Hide_Actor(s_display);
    } else if (s_restore) {
        xactor_Hide_Actor(s_restore);
    }
}

int16_t textext_draw_Text_Actor(RavikActor* actor, const RavikRect*, const RavikRect*, int16_t, int16_t, int16_t flag)
{
    if (!actor || flag == 0)
        return 0;
    if (actor->user_word1 == kRestoreMode) {
        if (s_buffer > 0) {
            rect_copy(false, s_prev_bounds);
            xdirty_Dirty_Rect(&s_prev_bounds);
        }
        return 1;
    }
    // The picture has to be saved before any text is printed, or the captions themselves would be
    // saved and later restored.
    if (s_buffer > 0)
        rect_copy(true, s_bounds);
    // This switch and the font shadow are both undone after the loop, so they cover just the
    // caption printing.
    xcanvas_Set_Suppress_Text_Render(true);
    xfont_Enable_FontID_Shadow(0);
    for (int16_t i = 0; i < s_num_lines; ++i) {
        char text[TEXTEXT_TEXT_MAX];
        caption_text(text, sizeof text, s_lines[i].file, s_lines[i].string);
        xfont_Print_Clipped_Text(text, s_lines[i].x, s_lines[i].y, 0, s_lines[i].colour);
    }
    xfont_Disable_FontID_Shadow(0);
    xcanvas_Set_Suppress_Text_Render(false);
    xdirty_Dirty_Rect(&s_bounds);
    return 1;
}

int16_t textext_Line_Count(void) { return s_num_lines; }
// The pointer leads into the live line table, so its contents change with the next update.
const TextextLine* textext_Line(int16_t i) { return i >= 0 && i < s_num_lines ? &s_lines[i] : nullptr; }
RavikActor* textext_Display_Actor(void) { return s_display; }
RavikActor* textext_Restore_Actor(void) { return s_restore; }
RavikHandle textext_Save_Buffer(void) { return s_buffer; }

void textext_Get_Scene_Rows(int16_t* start, int16_t* stop)
{
    if (start)
        *start = s_start;
    if (stop)
        *stop = s_stop;
}

int16_t VekRecoveredText_SnapshotLineCount(void) { return s_num_lines < 0 ? int16_t(0) : s_num_lines; }

bool VekRecoveredText_ReadSnapshotLine(int row, VekRecoveredTextLine* out)
{
    if (!out || row < 0 || row >= s_num_lines)
        return false;
    // Clears the record's zero byte as well, which is not set below.
    memset(out, 0, sizeof *out);
    const TextextLine& l = s_lines[row];
    // The text is fetched again from its group and cut to the record's 80 bytes, so at most 79
    // characters arrive.
    caption_text(out->text, sizeof out->text, l.file, l.string);
    out->text[79] = '\0';
    out->x = l.x;
    out->y = l.y;
    out->colour = uint8_t(l.colour);
    out->bold_colour = uint8_t(xfont_Get_FontID_Bold_Color(0));
    out->shadow_colour = uint8_t(xfont_Get_FontID_Shadow_Color(0));
    return true;
}
