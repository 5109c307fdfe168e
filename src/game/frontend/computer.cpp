/*
 * Runs a full-screen dialog as a task step that is entered twice. The first entry saves the
 * display state, loads pictures and palettes, builds the inputs and starts a view; the second,
 * after the view has ended or the setup has failed, frees it all, restores the display and reports
 * an exit code. In between, the handlers change computer_mode, the page numbers and the option
 * words, then call refresh, and the screen's draw handler repaints from that state and
 * pilot_record. Layout, resource names and edition flag are switched together by
 * computer_Use_Layout. Confirmation questions run as a second dialog whose answer returns through
 * the button that asked.
 */
#include "game/frontend/computer.h"

#include "game/frontend/campaign.h"
#include "game/frontend/foption.h"
#include "game/frontend/pilot.h"
#include "game/frontend/register.h"
#include "game/frontend/shellext.h"
#include "game/frontend/ships.h"
#include "game/frontend/text_format.h"
#include "game/frontend/textext.h"
#include "ravik/ravik_task.h"
#include "ravik/xactanim.h"
#include "ravik/xactdelt.h"
#include "ravik/xbtnpush.h"
#include "ravik/xcanvas.h"
#include "ravik/xdialog.h"
#include "ravik/xdirty.h"
#include "ravik/xerror.h"
#include "ravik/xfade.h"
#include "ravik/xfont.h"
#include "ravik/xinpattr.h"
#include "ravik/xio.h"
#include "ravik/xpaint.h"
#include "ravik/xpal.h"
#include "ravik/xres.h"
#include "ravik/xsound.h"
#include "ravik/xsurface.h"
#include "ravik/xview.h"
#include "services/vek_diagnostics.h"
#include "services/vek_profile.h"
#include "services/vek_storage.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

// The values are positional, so both edition tables must follow the member order of
// ComputerLayout. Rectangles are left, top, right, bottom, as rect_of reads them.
const ComputerLayout computer_layout_vek95 = {
    320, 200,
    {{160, 146, 190, 188}, {194, 146, 224, 188}, {227, 146, 257, 188}, {260, 146, 290, 188}},
    {{121, 9, 239, 23},
     {95, 26, 140, 38}, {143, 26, 193, 38}, {196, 26, 265, 38},
     {95, 41, 140, 53}, {143, 41, 193, 53}, {196, 41, 265, 53},
     {95, 56, 140, 68}, {143, 56, 193, 68}, {196, 56, 265, 68},
     {95, 71, 212, 83}, {215, 71, 265, 83},
     {95, 86, 172, 98}, {175, 86, 265, 98},
     {95, 101, 172, 113}, {175, 101, 265, 113}},
    {{121, 9, 239, 23}, {95, 26, 212, 38}, {215, 26, 265, 38}, {95, 42, 212, 54}, {215, 42, 265, 54},
     {95, 58, 175, 72}, {185, 58, 265, 72}, {95, 76, 265, 117}},
    {190, 124, 266, 136}, {104, 124, 180, 136}, {95, 116, 265, 128}, {96, 169, 152, 194}, {96, 142, 152, 168},
    160, 22, {80, 3, 116, 19}, {120, 3, 156, 19},
    189, 104,
    76, 88,
    {92, 37, 132, 103}, {223, 37, 263, 103},
    {92, 7, 273, 117}, {86, 7, 273, 117},
    {60, 80, 260, 104},
    110,
    4, 3, 3, 4,
    11,
};

const ComputerLayout computer_layout_vek98 = {
    640, 480,
    {{318, 350, 380, 453}, {388, 350, 445, 453}, {451, 350, 511, 453}, {517, 350, 577, 453}},
    {{242, 26, 478, 60},
     {190, 67, 280, 93}, {286, 67, 386, 93}, {392, 67, 530, 93},
     {190, 98, 280, 124}, {286, 98, 386, 124}, {392, 98, 530, 124},
     {190, 129, 280, 155}, {286, 129, 386, 155}, {392, 129, 530, 155},
     {190, 160, 264, 186}, {270, 160, 354, 186},
     {360, 160, 434, 186}, {440, 160, 530, 186},
     {190, 191, 344, 217}, {350, 191, 530, 217}},
    {{242, 26, 478, 64}, {190, 67, 424, 96}, {430, 67, 530, 96}, {190, 105, 424, 134}, {430, 105, 530, 134},
     {190, 144, 350, 177}, {370, 144, 530, 177}, {190, 187, 530, 285}},
    {380, 298, 532, 326}, {208, 298, 360, 326}, {190, 253, 530, 279}, {225, 400, 302, 466}, {196, 350, 302, 402},
    340, 53, {180, 7, 252, 46}, {260, 7, 332, 46},
    365, 240,
    119, 130,
    {196, 100, 266, 238}, {456, 100, 523, 238},
    {178, 17, 547, 290}, {172, 17, 547, 290},
    {120, 192, 520, 250},
    273,
    8, 7, 1, 8,
    14,
};

int16_t computer_mode = COMPUTER_MODE_PREFS;
int16_t computer_display = 0;
int16_t pilot_info_page = 0, pilot_info_num_pages = 1;
int16_t pilot_medal_page = 0, pilot_medal_num_pages = 0;
// The four medal arrays run in parallel, one entry a page. Type 0 is the training page, 1 a craft
// with its slot as id, 2 a battle with its index as id. Status is a grade from 0 to 2 for a craft
// and a count of missions done for a battle.
int16_t pilot_medal_type[COMPUTER_MAX_MEDAL_PAGES];
int16_t pilot_medal_id[COMPUTER_MAX_MEDAL_PAGES];
int16_t pilot_medal_status[COMPUTER_MAX_MEDAL_PAGES];
int16_t pilot_medal_bonus_status[COMPUTER_MAX_MEDAL_PAGES];
// Which caption a battle page shows: 0 its title, 1 the missions done, 2 the bonus goals. It
// follows the pointer.
int16_t pilot_medal_text = 0;
uint8_t backup_pilot_rank = 0;
int32_t backup_pilot_points = 0;
// Set once a restore has succeeded; computer_Close_Exit uses it to choose where to go.
int16_t restore_pilot = 0;

namespace {

enum { kComputerActors = 8, kMedalActors = 14, kMedalActors2 = 10, kComputerPalettes = 5, kMedalPalettes = 4 };

// Resource names per edition.
struct ComputerNames {
    // Names and slots go together: the five deltas fill computer_actors 0 to 4 and the three
    // animations 5 to 7, so a change of order here must be matched in the C_ constants.
    const char* delta[5];    // arm, sleeve, screen, face, award back
    const char* anim[3];     // quit and done buttons, mode buttons, insignia
    const char* palette[4];
    // Index in computer_palettes for each name. VEK95 leaves index 1 empty and VEK98 index 4, so
    // users of that array have to accept null entries.
    int16_t palette_slot[4];
    const char* awards;
    const char* awards1;
    const char* awards2;
    const char* disk_insignia;
};
const ComputerNames kNames95 = {
    {"newtarm", "newtslev", "newtscrn", "computr", "medlbak"},
    {"button01", "compicns", "tattoo"},
    {"newtarm", "newtscrn", "computr", "medlbak"},
    {0, 2, 3, 4},
    "awards.rxa", "awards1.rxa", "awards2.rxa", "comptat2",
};
const ComputerNames kNames98 = {
    {"arm", "sleeve", "newtscrn", "compface", "medlbak"},
    {"buttons", "compicon", "tattoo"},
    {"arm", "newtscrn", "computr", "medlbak"},
    {0, 1, 2, 3},
    "awardshr.rxa", "awards1h.rxa", "awards2h.rxa", "tattoo",
};
// Loaded into medal_actor from index 8 on, in the order of the M_ constants; kMedalAnim fills 0 to
// 7 in the same way.
const char* const kMedalDelta[6] = {"starsbak", "mdl-bak1", "mdl-bak2", "ani1-sta", "trnships", "raptrhed"};
const char* const kMedalAnim[8] = {"trnships", "medls-a", "strsnbrs", "sunrisea", "aniplnts", "star-1", "star-2", "coins"};
// Index 0 colours the training page and 1 the other pages; 2 and 3 are laid over 1 for craft
// grades 0 and 1.
const char* const kMedalPaletteNames[4] = {"trnshps", "medlbak", "brnzpal", "slvrpal"};
// Each mission disk adds four animations and an insignia to medal_actor2: the first disk at 0 to
// 4, the second at 5 to 9.
const char* const kDisk1Anim[4] = {"mislboat", "a-medals", "amed-obj", "coins"};
const char* const kDisk2Anim[4] = {"mislboat", "b-medals", "bmed-obj", "coins"};

// medal_actor entries.
enum {
    M_TRNSHIPS_ANIM = 0, M_MEDLS_A = 1, M_STRSNBRS = 2, M_SUNRISEA = 3, M_ANIPLNTS = 4, M_COINS = 7,
    M_STARSBAK = 8, M_MDL_BAK1 = 9, M_MDL_BAK2 = 10, M_ANI1_STA = 11, M_TRNSHIPS = 12, M_RAPTRHED = 13,
};
// computer_actors entries.
enum { C_ARM = 0, C_SLEEVE = 1, C_SCREEN = 2, C_FACE = 3, C_MEDLBAK = 4, C_BUTTONS = 5, C_ICONS = 6, C_TATTOO = 7 };

const ComputerLayout* s_layout = &computer_layout_vek95;
const ComputerNames* s_names = &kNames95;
bool s_vek98 = false;
RavikActor* computer_actors[kComputerActors];
RavikActor* medal_actor[kMedalActors];
RavikActor* medal_actor2[kMedalActors2];
RavikPalette* computer_palette = nullptr;
RavikPalette* computer_palettes[kComputerPalettes];
RavikPalette* medal_palette[kMedalPalettes];
ComputerInputs s_inputs;
int16_t s_slide = 0;          // sleeve panel offset, 0 to 120
// Set by the pointer position in the update handler and acted on by the user handler, which moves
// s_slide.
bool s_slide_request = false;

RavikRect rect_of(const int16_t r[4])
{
    RavikRect out;
    xrect_Set_Rect(&out, r[0], r[1], r[2], r[3]);
    return out;
}

int16_t page_font(void) { return s_vek98 ? 2 : 0; }
int16_t line_height(void) { return s_vek98 ? xfont_Get_FontID_Height(2) : 9; }

void format(char* out, size_t size, int16_t text, std::initializer_list<int32_t> values)
{
    VekText_Format_Ints(out, size, textext_Get_Text(text), values.begin(), (int32_t)values.size());
}

// Counts set bits by removing the lowest one each turn: 13 becomes 12, then 8, then 0, which gives
// 3.
int bits(uint8_t v)
{
    int n = 0;
    for (; v; v &= (uint8_t)(v - 1)) n++;
    return n;
}

// Any change that should be seen has to end here, because the draw handlers do nothing without
// their refresh flag.
void refresh(void)
{
    xdialog_Refresh_Active_Dialog();
    if (s_inputs.screen) xinpattr_Refresh_Input(s_inputs.screen);
}

void show(RavikInput* input, bool on)
{
    if (!input) return;
    if (on) {
        xinpattr_Show_Input(input);
    } else {
        xinpattr_Hide_Input(input);
    }
}

// Copies a palette's own range into another palette.
void apply_palette(RavikPalette* dst, RavikPalette* src)
{
    // Null or empty palettes are skipped, which covers the unused slot in computer_palettes and
    // missing overlays.
    if (dst && src && src->count > 0) xpal_Copy_Palette(dst, src, src->first, src->count, src->first);
}

void apply_computer_palettes(RavikPalette* dst)
{
    for (RavikPalette* p : computer_palettes) apply_palette(dst, p);
}

// ---- Drawing helpers ----

void draw_frame(RavikActor* actor, int16_t frame, int16_t x, int16_t y, bool mirrored = false)
{
    if (!actor) return;
    // Animations hold one picture a frame; a delta actor has a single picture, so the frame number
    // is ignored for it.
    RavikHandle h = actor->type == XACTOR_TYPE_ANIM ? xactor_Get_Actor_Array_Data(actor, frame) : actor->data;
    if (!h) return;
    if (mirrored) {
        // The flip flag is set for this one call. Left on, it would mirror every later use of the
        // shared actor that looks at it.
        actor->flags |= XACTOR_FLIP_X;
        (void)xactdelt_Draw_Flipped_Clipped_Delta(actor, h, x, y, 0);
        actor->flags &= (uint16_t)~XACTOR_FLIP_X;
    } else {
        (void)xactdelt_Draw_Clipped_Delta(h, x, y, 0);
    }
}

void draw_actor(RavikActor* actor, int16_t dx = 0)
{
    if (actor) draw_frame(actor, 0, (int16_t)(actor->x + dx), actor->y);
}

void print_centered(const char* text, const RavikRect& r, int16_t font, int16_t colour)
{
    (void)xfont_Print_Centered_Text(text, &r, (uint16_t)font, colour);
}

void print_text(int16_t text, const RavikRect& r, int16_t font, int16_t colour)
{
    print_centered(textext_Get_Text(text), r, font, colour);
}

void fill(const RavikRect& r, int16_t colour) { (void)xpaint_Paint_Clipped_Rect(&r, colour); }
void frame_rect(const RavikRect& r, int16_t colour) { (void)xpaint_Frame_Clipped_Rect(&r, colour); }

// ---- The service record as pages of lines ----

struct InfoLine {
    char left[96];
    char right[24];
    int16_t colour;
    bool rule;
};
enum { kMaxInfoLines = 16 };
struct InfoPage {
    InfoLine line[kMaxInfoLines];
    int16_t count;
};

// Collects the service record as pages. The same walk serves to count pages and to fetch one:
// lines for the wanted page go to out, all others to scratch, where the next page overwrites them.
struct InfoBuilder {
    InfoPage* out;       // the page wanted, or null while only counting
    int16_t wanted;
    int16_t pages = 0;
    InfoPage scratch;
    // The page being filled has index pages - 1. When out is null, or the wanted page is not
    // reached, out is left untouched.
    InfoPage* current() { return (out && pages - 1 == wanted) ? out : &scratch; }
    void new_page()
    {
        pages++;
        // InfoPage has no initial values, so a page's count is meaningless until this runs; add
        // must not be called before the first new_page.
        current()->count = 0;
    }
    void add(const char* left, const char* right = "", int16_t colour = 15, bool rule = false)
    {
        InfoPage* p = current();
        // Lines beyond the sixteenth are dropped.
        if (p->count >= kMaxInfoLines) return;
        InfoLine& l = p->line[p->count++];
        if (snprintf(l.left, sizeof l.left, "%s", left) < 0) l.left[0] = '\0';
        snprintf(l.right, sizeof l.right, "%s", right);
        l.colour = colour;
        l.rule = rule;
    }
};

// Builds the record's pages from the pilot; the record itself is only read.
void build_info(InfoBuilder& b)
{
    const PilotRecord& p = pilot_record;
    char text[TEXTEXT_TEXT_MAX + 64];
    b.new_page();
    snprintf(text, sizeof text, "%s %s", textext_Get_Text((int16_t)(p.rank + 1)), pilot_name);
    b.add(text);
    b.add("", "", 15, true);
    format(text, sizeof text, 214, {p.score});
    b.add(text);
    format(text, sizeof text, 215, {p.peak_score_div4});
    b.add(text);
    // The product is taken in 64 bits, since more than 21,474,836 hits times 100 would not fit in
    // 32. Without hits or shots the share is 0, which also avoids dividing by zero; 45 hits of 120
    // shots show 37.
    int32_t pct = p.shots_hit > 0 && p.shots_fired > 0 ? (int32_t)((int64_t)p.shots_hit * 100 / p.shots_fired) : 0;
    format(text, sizeof text, 216, {p.shots_hit, p.shots_fired, pct});
    b.add(text);
    // A fired count below the hit count is shown raised to it; the record keeps its value.
    int32_t fired = p.warheads_fired < p.warheads_hit ? p.warheads_hit : p.warheads_fired;
    // With fired raised to at least the hits, the share cannot pass 100: 5 hits and 3 fired are
    // shown as 5, 5 and 100.
    pct = p.warheads_hit > 0 && fired > 0 ? p.warheads_hit * 100 / fired : 0;
    format(text, sizeof text, 218, {p.warheads_hit, fired, pct});
    b.add(text);
    format(text, sizeof text, 219, {p.kills_total});
    b.add(text);
    format(text, sizeof text, 220, {p.captures_total});
    b.add(text);
    format(text, sizeof text, 221, {p.craft_losses});
    b.add(text);

    for (int16_t s = 0; s < VEK_PILOT_CRAFT_SLOTS; s++) {
        // A craft gets a page as soon as it has a training score or a score in one combat mission.
        bool any = p.train_best_score[s] > 0;
        for (int m = 0; m < VEK_PILOT_COMBAT_MISSIONS; m++) any = any || p.combat_best_score[s][m] > 0;
        if (!any) continue;
        b.new_page();
        char name[VEK_SHIP_TEXT];
        shipext_Get_Ship_Name(name, sizeof name, s, 0, 0);
        b.add(name);
        // Level 4 is the point at which training counts as finished here, the same limit the
        // training award page uses.
        format(text, sizeof text, p.train_max_level[s] >= 4 ? 222 : 223, {p.train_best_score[s]});
        b.add(text);
        for (int m = 0; m < VEK_PILOT_COMBAT_MISSIONS; m++) {
            // Missions without a score are left out, but the others keep their own numbers,
            // counted from one.
            if (p.combat_best_score[s][m] <= 0) continue;
            format(text, sizeof text, p.combat_done[s][m] ? 224 : 225, {m + 1, p.combat_best_score[s][m]});
            b.add(text);
        }
    }
    for (int16_t bt = 0; bt < VEK_PILOT_BATTLES; bt++) {
        uint8_t status = p.battle_status[bt];
        int shown = 0;
        int32_t sum = 0;
        for (int m = 0; m < VEK_PILOT_BATTLE_MISSIONS; m++) {
            if (p.battle_best_score[bt][m] > 0) shown++;
        }
        // A battle page needs a status from 1 to 3, which picks one of the texts 227 to 229, and
        // at least one mission with a score.
        if (status == 0 || status > 3 || shown == 0) continue;
        b.new_page();
        format(text, sizeof text, 226, {bt + 1});
        // Appends the status text behind the formatted battle title, with the space left in the
        // buffer as the limit.
        size_t n = strlen(text);
        snprintf(text + n, sizeof text - n, " %s", textext_Get_Text((int16_t)(226 + status)));
        b.add(text);
        for (int m = 0; m < VEK_PILOT_BATTLE_MISSIONS; m++) {
            if (p.battle_best_score[bt][m] <= 0) continue;
            format(text, sizeof text, 230, {m + 1, p.battle_best_score[bt][m]});
            b.add(text);
            sum += p.battle_best_score[bt][m];
        }
        // A total would only repeat the line above it if a single mission had a score.
        if (shown > 1) {
            format(text, sizeof text, 238, {sum});
            b.add(text);
        }
    }
    int16_t per_page = s_layout->kills_per_page;
    // Starting full makes the first craft type with kills open a page with its heading; a pilot
    // without kills gets no page. With 11 to a page, a twelfth type opens the next one.
    int16_t on_page = per_page;
    for (int16_t t = 0; t < VEK_PILOT_CRAFT_TYPES; t++) {
        if (p.kills_by_type[t] == 0) continue;
        if (on_page >= per_page) {
            b.new_page();
            // The heading is not counted in on_page, so a page holds kills_per_page + 1 lines, and
            // that sum must stay within kMaxInfoLines.
            b.add(textext_Get_Text(231));
            on_page = 0;
        }
        char name[VEK_SHIP_TEXT];
        textext_Get_Ship_Text(name, sizeof name, t);
        char count[24];
        snprintf(count, sizeof count, "%d", (int)p.kills_by_type[t]);
        b.add(name, count);
        on_page++;
    }
}

// ---- Award pictures ----

void draw_award_page(int16_t page, const RavikRect& area)
{
    if (page < 0 || page >= pilot_medal_num_pages) return;
    int16_t type = pilot_medal_type[page], id = pilot_medal_id[page];
    int16_t x = area.left, y = area.top;
    int16_t w = (int16_t)(area.right - area.left);
    const PilotRecord& p = pilot_record;
    // A loaded first animation stands for the whole disk set, as load_resources either fills a set
    // or fails.
    bool disk1 = medal_actor2[0] != nullptr, disk2 = medal_actor2[5] != nullptr;
    if (type == 0) {
        draw_frame(medal_actor[M_TRNSHIPS], 0, x, y);
        for (int16_t j = 0; j < 6; j++) {
            if (p.train_max_level[j] <= 3) continue;
            // Frames 3 and 4 of the picture are in the opposite order to craft slots 3 and 4.
            int16_t f = j == 3 ? 4 : (j == 4 ? 3 : j);
            draw_frame(medal_actor[M_TRNSHIPS_ANIM], f, x, y);
        }
        // Craft slot 6 comes with the mission disks. With both loaded the second disk's picture is
        // used; frame 0 shows the craft trained and frame 1 not yet. Without a disk the null actor
        // draws nothing.
        RavikActor* boat = disk2 ? medal_actor2[5] : (disk1 ? medal_actor2[0] : nullptr);
        draw_frame(boat, (int16_t)(p.train_max_level[6] <= 3 ? 1 : 0), x, y);
    } else if (type == 1) {
        if (id < 6) {
            draw_frame(medal_actor[M_COINS], id, x, y);
        } else {
            if (disk1) draw_frame(medal_actor2[3], 0, x, y);
            if (disk2) draw_frame(medal_actor2[8], 0, x, y);
        }
    } else if (type == 2) {
        int16_t b = id;
        // The medal itself is drawn for a completed battle alone. A battle in progress still has a
        // page, but shows just its stars.
        if (b >= 0 && b < VEK_PILOT_BATTLES && p.battle_status[b] == VEK_BATTLE_COMPLETE) {
            // Frame of medls-a for battles 0 to 6, indexed by battle.
            static const int16_t kFrame[7] = {0, 18, 9, 6, 12, 15, 3};
            int16_t half = (int16_t)(w / 2);
            if (b <= 6) {
                // Battles 2 and 3 get a scene behind the medal, so these layers have to be drawn
                // before it.
                if (b == 2) {
                    draw_frame(medal_actor[M_STARSBAK], 0, x, y);
                    draw_frame(medal_actor[M_ANIPLNTS], 1, x, y);
                    draw_frame(medal_actor[M_ANIPLNTS], 0, x, y);
                    draw_frame(medal_actor[M_ANI1_STA], 0, x, y);
                    draw_frame(medal_actor[M_MDL_BAK1], 0, x, y);
                } else if (b == 3) {
                    draw_frame(medal_actor[M_STARSBAK], 0, x, y);
                    draw_frame(medal_actor[M_ANIPLNTS], 0, x, y);
                    draw_frame(medal_actor[M_SUNRISEA], 4, x, y);
                    draw_frame(medal_actor[M_MDL_BAK2], 0, x, y);
                }
                if (b == 4) {
                    draw_frame(medal_actor[M_MEDLS_A], kFrame[b], x, y);
                } else {
                    // The picture holds one half of the medal. It is drawn mirrored on the left
                    // and plain on the right, half the area's width further on; battle 4 has a
                    // single picture instead.
                    draw_frame(medal_actor[M_MEDLS_A], kFrame[b], x, y, true);
                    draw_frame(medal_actor[M_MEDLS_A], kFrame[b], (int16_t)(x + half), y);
                }
                if (b == 6) draw_frame(medal_actor[M_RAPTRHED], 0, x, y);
            } else if (b <= 9 && disk1) {
                draw_frame(medal_actor2[1], (int16_t)(b - 7), x, y, true);
                draw_frame(medal_actor2[1], (int16_t)(b - 7), (int16_t)(x + half), y);
                // The centre piece: frame 0 with frame 2 on top for battle 7, the actor's current
                // state for battle 8 and frame 1 for battle 9.
                int16_t piece = b == 7 ? 0 : (b == 8 ? (medal_actor2[2] ? medal_actor2[2]->state : 0) : 1);
                draw_frame(medal_actor2[2], piece, x, y);
                if (b == 7) draw_frame(medal_actor2[2], 2, x, y);
            } else if (b <= 12 && disk2) {
                draw_frame(medal_actor2[6], (int16_t)(b - 10), x, y, true);
                draw_frame(medal_actor2[6], (int16_t)(b - 10), (int16_t)(x + half), y);
                if (b == 12) draw_frame(medal_actor2[7], 0, x, y);
            }
        }
        // One star per counted mission, four to a column; bonus goals in two more.
        RavikActor* stars = medal_actor[M_STRSNBRS];
        // Stars fill each column from the top. With a step of 9, mission star 5 lands in the
        // second column, second row: x + 9 and bottom - 27. The counts come from 8-bit masks, so
        // two columns of four are enough.
        int16_t step = s_vek98 ? 18 : 9;
        for (int16_t i = 0; i < pilot_medal_status[page]; i++)
            draw_frame(stars, 2, (int16_t)(x + (i / 4) * step), (int16_t)(area.bottom - step * (4 - i % 4)));
        for (int16_t i = 0; i < pilot_medal_bonus_status[page]; i++)
            draw_frame(stars, 0, (int16_t)(area.right - (2 - i / 4) * step), (int16_t)(area.bottom - step * (4 - i % 4)));
    }
}

// Prints up to two caption lines at the top of an award page: the first names the page or the
// count, the second adds detail.
void draw_award_texts(int16_t page, const RavikRect& area)
{
    if (page < 0 || page >= pilot_medal_num_pages) return;
    char first[TEXTEXT_TEXT_MAX + 32] = "", second[TEXTEXT_TEXT_MAX + 32] = "";
    int16_t type = pilot_medal_type[page], id = pilot_medal_id[page];
    if (type == 0) {
        snprintf(first, sizeof first, "%s", textext_Get_Text(232));
    } else if (type == 1) {
        if (id >= 0 && id <= 6) shipext_Get_Ship_Name(first, sizeof first, id, 0, 0);
        // Grades 0 to 2 select the texts 233 to 235.
        snprintf(second, sizeof second, "%s", textext_Get_Text((int16_t)(233 + pilot_medal_status[page])));
    } else {
        int16_t b = id;
        // The pointer handler sets pilot_medal_text when the pointer is over the medal or bonus
        // area and the count there is not zero.
        if (pilot_medal_text == 1) {
            snprintf(first, sizeof first, "%s", textext_Get_Text(239));
            format(second, sizeof second, 240, {pilot_medal_status[page], b + 1});
        } else if (pilot_medal_text == 2) {
            snprintf(first, sizeof first, "%s", textext_Get_Text(241));
            format(second, sizeof second, 242, {pilot_medal_bonus_status[page], b + 1});
        } else {
            format(first, sizeof first, 226, {b + 1});
            if (b >= 0 && b < VEK_PILOT_BATTLES && pilot_record.battle_status[b] == VEK_BATTLE_COMPLETE) {
                // Medal names sit in two ranges of the text table: battle 6 is text 249 and battle
                // 7 is text 275.
                if (b <= 6) snprintf(second, sizeof second, "%s", textext_Get_Text((int16_t)(243 + b)));
                else if (b <= 12) snprintf(second, sizeof second, "%s", textext_Get_Text((int16_t)(268 + b)));
            }
        }
    }
    if (first[0] == '\0') return;
    int16_t h = line_height();
    uint16_t font = (uint16_t)page_font();
    RavikRect r;
    xrect_Set_Rect(&r, area.left, area.top, area.right, (int16_t)(area.top + h));
    // The shadow is a setting of the font, so it is switched off again once both lines are
    // printed.
    xfont_Enable_FontID_Shadow(font);
    print_centered(first, r, (int16_t)font, 15);
    xrect_Offset_Rect(&r, 0, h);
    if (second[0]) print_centered(second, r, (int16_t)font, 15);
    xfont_Disable_FontID_Shadow(font);
}

void draw_record_page(void)
{
    InfoPage page;
    InfoBuilder b;
    b.out = &page;
    b.wanted = pilot_info_page;
    build_info(b);
    // The page buttons wrap around by this count, so it is brought up to date whenever the record
    // is drawn.
    pilot_info_num_pages = b.pages > 0 ? b.pages : 1;
    // No page with this number was built, so the local page holds nothing that may be read.
    if (pilot_info_page >= b.pages) return;
    RavikRect area = rect_of(s_layout->record_area);
    RavikRect saved;
    xcanvas_Get_Drawing_Canvas_Clip(&saved);
    RavikRect clip = area;
    // Narrows the clip to the part of the area already allowed. If nothing is left the function
    // returns before it has changed the canvas; otherwise the old clip is restored at the end.
    if (!xrect_Clip_Rect(&clip, &saved)) return;
    xcanvas_Set_Drawing_Canvas_Clip(&clip);
    int16_t h = line_height();
    int16_t font = page_font();
    for (int16_t i = 0; i < page.count; i++) {
        const InfoLine& l = page.line[i];
        int16_t top = (int16_t)(area.top + i * h);
        if (l.rule) {
            (void)xpaint_Horiz_Clipped_Line(area.left, (int16_t)(top + h / 2), (int16_t)(area.right - area.left), 14);
            continue;
        }
        (void)xfont_Print_Clipped_Text(l.left, (int16_t)(area.left + 2), top, (uint16_t)font, l.colour);
        if (l.right[0]) {
            // The width has to be measured in the font used for printing, so that the count ends 2
            // pixels short of the right edge.
            xfont_Set_Font((uint16_t)font);
            int16_t w = xfont_Get_String_Width(l.right);
            (void)xfont_Print_Clipped_Text(l.right, (int16_t)(area.right - 2 - w), top, (uint16_t)font, l.colour);
        }
    }
    xcanvas_Set_Drawing_Canvas_Clip(&saved);
}

// Draws the backup page: labels and switches from rectangles 0 to 4, frames for the two buttons at
// 5 and 6, and box 7 with the current pilot above and the stored backup below.
void draw_backup_page(void)
{
    const int16_t(*r)[4] = s_layout->backup;
    const PilotRecord& p = pilot_record;
    int16_t font = page_font();
    for (int16_t k = 0; k < 7; k++) {
        // Leaves out the frame of the backup button when the pilot's status is not 0, the same
        // test that hides the button itself.
        if (k == 5 && p.status != 0) continue;
        frame_rect(rect_of(r[k]), 38);
    }
    RavikRect box = rect_of(r[7]);
    int16_t mid = (int16_t)(box.top + (box.bottom - box.top) / 2);
    RavikRect upper = box, lower = box;
    upper.bottom = mid;
    lower.top = mid;
    fill(upper, 34);
    fill(lower, 82);
    (void)xpaint_Horiz_Clipped_Line(box.left, mid, (int16_t)(box.right - box.left), 15);
    print_text(188, rect_of(r[0]), font, 15);
    print_text(189, rect_of(r[1]), font, 15);
    print_text(190, rect_of(r[3]), font, 15);
    int16_t h = line_height();
    char text[TEXTEXT_TEXT_MAX + 64];
    RavikRect line;
    xrect_Set_Rect(&line, upper.left, upper.top, upper.right, (int16_t)(upper.top + h));
    snprintf(text, sizeof text, "%s %s", textext_Get_Text((int16_t)(p.rank + 196)), pilot_name);
    print_centered(text, line, font, 15);
    xrect_Offset_Rect(&line, 0, h);
    // Status 1 and 2 add the texts 202 and 203 and push the score line down by one row.
    if (p.status == 1 || p.status == 2) {
        print_text((int16_t)(201 + p.status), line, font, 15);
        xrect_Offset_Rect(&line, 0, h);
    }
    snprintf(text, sizeof text, "%s %d %s", textext_Get_Text(194), (int)p.score, textext_Get_Text(193));
    print_centered(text, line, font, 15);
    xrect_Set_Rect(&line, lower.left, lower.top, lower.right, (int16_t)(lower.top + h));
    snprintf(text, sizeof text, "%s", textext_Get_Text((int16_t)(195)));
    size_t n = strlen(text);
    // Without a readable backup file, rank and points are both 0, and the lower half shows the
    // text for rank 0.
    snprintf(text + n, sizeof text - n, " %s", textext_Get_Text((int16_t)(backup_pilot_rank + 196)));
    print_centered(text, line, font, 90);
    xrect_Offset_Rect(&line, 0, h);
    snprintf(text, sizeof text, "%s %d %s", textext_Get_Text(194), (int)backup_pilot_points, textext_Get_Text(193));
    print_centered(text, line, font, 90);
    RavikRect sw = rect_of(r[2]);
    computer_draw_Computer_On_Off(&sw, options_gbl.word[VEK_OPT_BACKUP_PILOT]);
    sw = rect_of(r[4]);
    computer_draw_Computer_On_Off(&sw, options_gbl.word[VEK_OPT_RESTORE_PILOT]);
}

void draw_prefs_page(void)
{
    // The rectangles have fixed roles which computer_Page_Click repeats: switches at 2, 5, 8, 11
    // and 13, gauges at 3, 6 and 9, the difficulty selector at 15, and labels at the rest. Change
    // both functions together.
    const int16_t(*r)[4] = s_layout->pref;
    const int16_t* w = options_gbl.word;
    for (int16_t k = 0; k < COMPUTER_PREF_RECTS; k++) frame_rect(rect_of(r[k]), 38);
    int16_t font = page_font();
    int16_t small = s_vek98 ? 3 : 0;
    print_text(180, rect_of(r[0]), font, 15);
    print_text(181, rect_of(r[1]), font, 15);
    print_text(182, rect_of(r[4]), font, 15);
    print_text(183, rect_of(r[7]), font, 15);
    print_text(184, rect_of(r[10]), small, 15);
    print_text(185, rect_of(r[12]), small, 15);
    print_text(186, rect_of(r[14]), font, 15);
    RavikRect rr;
    rr = rect_of(r[2]);
    computer_draw_Computer_On_Off(&rr, w[VEK_OPT_MUSIC_ON]);
    rr = rect_of(r[5]);
    computer_draw_Computer_On_Off(&rr, w[VEK_OPT_SFX_ON]);
    rr = rect_of(r[8]);
    computer_draw_Computer_On_Off(&rr, w[VEK_OPT_VOICE_ON]);
    rr = rect_of(r[11]);
    computer_draw_Computer_On_Off(&rr, w[VEK_OPT_SHOW_TEXTS]);
    rr = rect_of(r[13]);
    computer_draw_Computer_On_Off(&rr, w[VEK_OPT_TRANSITIONS]);
    rr = rect_of(r[3]);
    computer_draw_Computer_Gauge(&rr, w[VEK_OPT_MUSIC_VOL]);
    rr = rect_of(r[6]);
    computer_draw_Computer_Gauge(&rr, w[VEK_OPT_SFX_VOL]);
    rr = rect_of(r[9]);
    computer_draw_Computer_Gauge(&rr, w[VEK_OPT_VOICE_VOL]);
    RavikRect sel = rect_of(r[15]);
    xrect_Inset_Rect(&sel, 1, 1);
    int16_t width = (int16_t)(sel.right - sel.left);
    for (int16_t t = 0; t < 3; t++) {
        RavikRect third;
        // Multiplying before dividing makes the thirds meet without gaps and end at the right
        // edge. In VEK95 the width is 88, so the borders fall at offsets 29, 58 and 88.
        xrect_Set_Rect(&third, (int16_t)(sel.left + width * t / 3), sel.top, (int16_t)(sel.left + width * (t + 1) / 3),
                       sel.bottom);
        fill(third, (int16_t)(w[VEK_OPT_DIFFICULTY] == t ? 38 : 0));
        print_text((int16_t)(206 + t), third, font, 14);
    }
}

// Repaints the whole dialog from the shared state, from the black background up to the page of the
// current mode.
void draw_screen(void)
{
    RavikRect all;
    xrect_Set_Rect(&all, 0, 0, s_layout->width, s_layout->height);
    fill(all, 0);
    // While the dialog is closing the screen stays black, so the palette can be changed with no
    // picture on it.
    if (!computer_display) return;
    // At a full slide of 120 the arm and sleeve have moved 60 pixels left in VEK98 and 30 in
    // VEK95.
    int16_t shift = (int16_t)(s_vek98 ? -s_slide / 2 : -s_slide / 4);
    draw_actor(computer_actors[C_ARM], shift);
    draw_actor(computer_actors[C_SLEEVE], shift);
    const PilotRecord& p = pilot_record;
    if (p.order_level > 0) {
        RavikActor* sleeve = computer_actors[C_SLEEVE];
        int16_t sx = (int16_t)((sleeve ? sleeve->x : 0) + shift), sy = sleeve ? sleeve->y : 0;
        // Levels 1 to 6 use frames 0 to 5 of the common tattoo. From 7 on a disk's insignia is
        // used with frames counted from 0, the second disk's first if loaded; with no disk the
        // common picture is used with level - 1.
        if (p.order_level >= 7) {
            RavikActor* disk = medal_actor2[9] ? medal_actor2[9] : medal_actor2[4];
            if (disk) {
                draw_frame(disk, (int16_t)(p.order_level - 7), sx, sy);
            } else {
                draw_frame(computer_actors[C_TATTOO], (int16_t)(p.order_level - 1), sx, sy);
            }
        } else {
            draw_frame(computer_actors[C_TATTOO], (int16_t)(p.order_level - 1), sx, sy);
        }
    }
    draw_actor(computer_actors[C_SCREEN]);
    draw_actor(computer_actors[C_FACE]);
    bool pilot = computer_Has_Pilot();
    int16_t font = page_font();
    for (int16_t k = 0; k < 4; k++) {
        RavikRect r = rect_of(s_layout->mode[k]);
        // The icon sheets differ. VEK98 keeps the plain and lit frames of a button side by side,
        // VEK95 has the four plain ones first: button 2 when lit is frame 5 in VEK98 and frame 6
        // in VEK95.
        int16_t f = s_vek98 ? (int16_t)(2 * k + (k == computer_mode ? 1 : 0)) : (int16_t)(k + (k == computer_mode ? 4 : 0));
        draw_frame(computer_actors[C_ICONS], f, r.left, r.top);
        int16_t colour = k == computer_mode ? 15 : 14;
        // The first three modes need a pilot, so their labels change colour when
        // computer_Select_Mode would refuse them.
        if (k < 3 && !pilot) colour = 20;
        RavikRect label = r;
        label.top = (int16_t)(r.bottom - line_height());
        print_text((int16_t)(176 + k), label, font, colour);
    }
    switch (computer_mode) {
    case COMPUTER_MODE_AWARDS: {
        RavikRect area = rect_of(s_layout->text_area);
        draw_actor(computer_actors[C_MEDLBAK]);
        draw_award_page(pilot_medal_page, area);
        draw_award_texts(pilot_medal_page, area);
        break;
    }
    case COMPUTER_MODE_RECORD: draw_record_page(); break;
    case COMPUTER_MODE_BACKUP: draw_backup_page(); break;
    default: draw_prefs_page(); break;
    }
    // The box waits until the arm has come to rest.
    if (s_slide >= 120 && p.order_level > 0) {
        RavikRect box = rect_of(s_layout->order_box);
        fill(box, 1);
        frame_rect(box, 16);
        // The names of the levels are in two ranges: level 6 is text 255 and level 7 is text 271.
        int16_t t = p.order_level <= 6 ? (int16_t)(249 + p.order_level) : (int16_t)(264 + p.order_level);
        RavikRect half = box;
        half.bottom = (int16_t)(box.top + (box.bottom - box.top) / 2);
        print_text(t, half, font, 15);
        xrect_Offset_Rect(&half, 0, (int16_t)(half.bottom - half.top));
        print_text(256, half, font, 15);
    }
}

RavikInput* make_button(RavikInput* parent, const int16_t r[4], RavikInputUserFn user, RavikInputDrawFn draw,
                        const char* caption, int16_t id, bool visible)
{
    RavikRect rr = rect_of(r);
    RavikInput* b = xbtnpush_Alloc_Button(parent, &rr, 1, user, caption, id);
    if (!b) return nullptr;
    // Without a draw function of its own the button keeps the one it was allocated with.
    if (draw) xinpattr_Set_Input_Draw_Function(b, draw);
    show(b, visible);
    return b;
}

// Loads one container's actors and palettes; the name of what is missing, or null.
const char* load_container(const char* container, const char* const* delta, int nd, RavikActor** delta_out,
                           const char* const* anim, int na, RavikActor** anim_out, const char* const* pals, int np,
                           RavikPalette** pal_out, const int16_t* pal_slot)
{
    // Each item is stored as soon as it is loaded. If a later one is missing, the earlier ones are
    // already in the output arrays, where free_everything finds them.
    RavikResFile* res = shellext_Open_Empire_Resource(container);
    if (!res) return container;
    RavikRect screen;
    xrect_Set_Rect(&screen, 0, 0, s_layout->width, s_layout->height);
    const char* missing = nullptr;
    for (int i = 0; i < nd && !missing; i++) {
        RavikActor* a = xactdelt_Res_Delta_Actor(delta[i], &screen, 0, 0, 0);
        if (!a) {
            missing = delta[i];
            break;
        }
        // Takes the actor out of the engine's own list, so it is drawn by this code alone and
        // released by free_everything.
        xactor_Free_Actor_From_System(a);
        delta_out[i] = a;
    }
    for (int i = 0; i < na && !missing; i++) {
        RavikActor* a = xactanim_Res_Anim_Actor(anim[i], &screen, 0, 0, 0);
        if (!a) {
            missing = anim[i];
            break;
        }
        xactor_Free_Actor_From_System(a);
        anim_out[i] = a;
    }
    for (int i = 0; i < np && !missing; i++) {
        RavikPalette* p = xpal_Res_Palette(pals[i]);
        if (!p) {
            missing = pals[i];
            break;
        }
        xpal_Free_Palette_From_System(p);
        pal_out[pal_slot ? pal_slot[i] : i] = p;
    }
    // Reached after success and after a missing item alike, so the container does not stay open.
    xres_Close_Resource(res);
    return missing;
}

const char* load_resources(void)
{
    const ComputerNames* n = s_names;
    const char* missing = load_container("computer.rxa", n->delta, 5, computer_actors, n->anim, 3,
                                         computer_actors + 5, n->palette, 4, computer_palettes, n->palette_slot);
    if (missing) return missing;
    xpal_Set_Screen_RGB(0, 255, 0, 0, 0);
    missing = load_container(n->awards, kMedalDelta, 6, medal_actor + 8, kMedalAnim, 8, medal_actor, kMedalPaletteNames,
                             4, medal_palette, nullptr);
    if (missing) return missing;
    // Disk sets are optional. Their entries stay null when the disk is absent, and the drawing
    // code tests for that.
    if (shipext_Is_Mission_Disk1()) {
        const char* anim[5] = {kDisk1Anim[0], kDisk1Anim[1], kDisk1Anim[2], kDisk1Anim[3], n->disk_insignia};
        missing = load_container(n->awards1, nullptr, 0, nullptr, anim, 5, medal_actor2, nullptr, 0, nullptr, nullptr);
        if (missing) return missing;
    }
    if (shipext_Is_Mission_Disk2()) {
        const char* anim[5] = {kDisk2Anim[0], kDisk2Anim[1], kDisk2Anim[2], kDisk2Anim[3], n->disk_insignia};
        missing = load_container(n->awards2, nullptr, 0, nullptr, anim, 5, medal_actor2 + 5, nullptr, 0, nullptr, nullptr);
        if (missing) return missing;
    }
    return nullptr;
}

const char* build_inputs(void)
{
    const ComputerLayout* L = s_layout;
    RavikRect screen;
    xrect_Set_Rect(&screen, 0, 0, L->width, L->height);
    RavikInput* d = xinput_Alloc_Dialog_Input(nullptr, &screen, 0, 0);
    if (!d) return "computer input";
    s_inputs.screen = d;
    d->id = 0;
    // Hover mode lets the dialog see pointer moves without a click, which the sleeve and the medal
    // captions depend on.
    d->mode = RAVIK_INPUT_MODE_HOVER;
    xinpattr_Set_Input_Draw_Function(d, computer_idraw_Computer);
    xinpattr_Set_Input_User_Function(d, computer_iuser_Computer);
    xinpattr_Set_Input_Update_Function(d, computer_iupdate_Computer);
    char caption[TEXTEXT_TEXT_MAX];
    snprintf(caption, sizeof caption, "%s", textext_Get_Text(212));
    // Ids need to be unique only among inputs with the same handler: the page buttons use 0 and 1,
    // quit and done 1 and 2, backup and restore 3 and 4.
    s_inputs.next_info = make_button(d, L->next_page, computer_iuser_Computer_Info, computer_idraw_Computer_Info,
                                     caption, 0, false);
    snprintf(caption, sizeof caption, "%s", textext_Get_Text(213));
    s_inputs.last_info = make_button(d, L->prev_page, computer_iuser_Computer_Info, computer_idraw_Computer_Info,
                                     caption, 1, false);
    // The two buttons are one pixel smaller on each side, so that they do not cover the frames
    // draw_backup_page paints around them.
    int16_t r5[4] = {(int16_t)(L->backup[5][0] + 1), (int16_t)(L->backup[5][1] + 1), (int16_t)(L->backup[5][2] - 1),
                     (int16_t)(L->backup[5][3] - 1)};
    int16_t r6[4] = {(int16_t)(L->backup[6][0] + 1), (int16_t)(L->backup[6][1] + 1), (int16_t)(L->backup[6][2] - 1),
                     (int16_t)(L->backup[6][3] - 1)};
    snprintf(caption, sizeof caption, "%s", textext_Get_Text(191));
    s_inputs.backup = make_button(d, r5, computer_iuser_Computer_Backup, computer_idraw_Computer_Backup, caption, 3, false);
    snprintf(caption, sizeof caption, "%s", textext_Get_Text(192));
    s_inputs.restore = make_button(d, r6, computer_iuser_Computer_Backup, computer_idraw_Computer_Backup, caption, 4, false);
    RavikRect settings = rect_of(L->settings);
    s_inputs.options = VekComputer_AllocOptionsButton(d, &settings, computer_idraw_Options);
    s_inputs.quit = make_button(d, L->quit, computer_iuser_Computer, computer_idraw_Computer, "", 1, true);
    s_inputs.done = make_button(d, L->done, computer_iuser_Computer, computer_idraw_Computer, "", 2, true);
    // All buttons are checked at once. After a failure the partial tree hangs from s_inputs.screen
    // and is freed from there.
    if (!s_inputs.next_info || !s_inputs.last_info || !s_inputs.backup || !s_inputs.restore || !s_inputs.options ||
        !s_inputs.quit || !s_inputs.done)
        return "computer input";
    return nullptr;
}

// Releases the inputs, actors and palettes. Each pointer is nulled after its release, so the
// function can run again, for example from computer_Release after a normal end, and copes with a
// setup that stopped halfway.
void free_everything(VekComputerState* s)
{
    // If the view never took the dialog over, the tree is known only through s_inputs.
    RavikInput* tree = s->dialog ? s->dialog : s_inputs.screen;
    if (tree) {
        xdialog_Remove_Dialog_From_System(tree);
        xinput_Free_Inputs(tree);
    }
    s->dialog = nullptr;
    s_inputs = ComputerInputs{};
    VekComputer_ResetPlumbing();
    for (RavikActor*& a : computer_actors) {
        if (a) xactor_Free_Actor(a);
        a = nullptr;
    }
    for (RavikActor*& a : medal_actor) {
        if (a) xactor_Free_Actor(a);
        a = nullptr;
    }
    for (RavikActor*& a : medal_actor2) {
        if (a) xactor_Free_Actor(a);
        a = nullptr;
    }
    for (RavikPalette*& p : computer_palettes) {
        if (p) xpal_Free_Palette(p);
        p = nullptr;
    }
    for (RavikPalette*& p : medal_palette) {
        if (p) xpal_Free_Palette(p);
        p = nullptr;
    }
    if (computer_palette) xpal_Free_Palette(computer_palette);
    computer_palette = nullptr;
}

void first_step(VekComputerState* s)
{
    // Has to come first: loading and building take names and rectangles from the pointers it sets.
    computer_Use_Layout(s->vek98 != 0);
    (void)xsound_Pause_Sounds();
    xio_Clear_Key();
    if (s->vek98) {
        // VEK98 runs on its own surface set and a 640 by 480 view. The old set and both frames are
        // kept in the task state for second_step to put back.
        s->saved_set = (uint32_t)xsurface_Get_Surface_Set();
        xview_Get_View_Frame(0, &s->saved_view_frame);
        xview_Get_Full_View_Clip_Frame(&s->saved_clip_frame);
        (void)xsurface_Select_Surface_Set(RAVIK_SURFACE_SVGA);
        RavikRect r;
        xrect_Set_Rect(&r, 0, 0, 640, 480);
        xview_Set_View_Frame(0, &r);
    }
    restore_pilot = 0;
    computer_display = 1;
    computer_mode = COMPUTER_MODE_PREFS;
    pilot_info_page = 0;
    pilot_info_num_pages = 1;
    s_slide = 0;
    s_slide_request = false;
    computer_Init_Computer_Medal();
    computer_Read_Backup_Record();
    // A copy of the whole screen palette, taken before load_resources changes the screen colours.
    // It is what the screen returns to when the dialog closes.
    computer_palette = xpal_Alloc_Palette(0, 256);
    if (!computer_palette) {
        // On failure the function just returns. The failed state sends the next call of the task
        // to second_step, which does the cleanup.
        VekComputer_Fail(nullptr, "computer palette");
        return;
    }
    xpal_Copy_Palette(computer_palette, screen_pal_gbl, 0, 256, 0);
    const char* missing = load_resources();
    if (!missing) missing = build_inputs();
    if (missing) {
        VekComputer_Fail(nullptr, missing);
        return;
    }
    VekComputer_ShowOptionsButton(true);
    VekComputer_RunView(s_inputs.screen);
}

void second_step(VekComputerState* s)
{
    int16_t code = -1;
    if (!s->failed) {
        // The dialog's exit is read and cleared before the tree is freed, and computer_Close_Exit
        // turns it into a room exit.
        int16_t exit = xdialog_Get_Dialog_Exit();
        xdialog_Clear_Dialog_Exit();
        code = computer_Close_Exit(exit);
    }
    free_everything(s);
    if (s->vek98) {
        (void)xsurface_Select_Surface_Set((int32_t)s->saved_set);
        xview_Set_View_Frame(0, &s->saved_view_frame);
        xview_Set_Full_View_Clip_Frame(&s->saved_clip_frame);
    }
    (void)shellext_Set_Prefs_Sound();
    (void)xsound_Resume_Sounds();
    s->step_result = RAVIK_TASK_DONE;
    computer_display = 0;
    // After a failure an error is raised in place of an exit code, so the code of -1 goes no
    // further.
    if (s->failed) {
        VekDiagnostics_Log(0, "[COMPUTER] missing frontend resource: %s\n", s->failure ? s->failure : "?");
        xerror_Set_Ravik_Error(RAVIK_ERR_RESOURCE);
        return;
    }
    xerror_Set_Ravik_Exit(code);
}

// Fades from the present colours to the same palette with the extras laid over it. Later extras
// win where ranges overlap, and null entries are skipped.
void fade_to(RavikPalette* const* extra, int count)
{
    xpal_Screen_To_Dest_Palette(0, 0, 255);
    for (int i = 0; i < count; i++) apply_palette(dst_pal_gbl, extra[i]);
    xfade_Start_Full_Fade(1, 1, 1, 0, 0);
}

void leave_mode(int16_t mode)
{
    switch (mode) {
    case COMPUTER_MODE_AWARDS:
        // The award pages bring their own colours, so leaving them fades the computer's palettes
        // back in. The other modes share one palette and need no fade.
        fade_to(computer_palettes, kComputerPalettes);
        show(s_inputs.next_info, false);
        show(s_inputs.last_info, false);
        break;
    case COMPUTER_MODE_RECORD:
        show(s_inputs.next_info, false);
        show(s_inputs.last_info, false);
        break;
    case COMPUTER_MODE_BACKUP:
        show(s_inputs.backup, false);
        show(s_inputs.restore, false);
        break;
    default:
        VekComputer_ShowOptionsButton(false);
        break;
    }
}

void enter_mode(int16_t mode)
{
    switch (mode) {
    case COMPUTER_MODE_AWARDS:
        computer_Set_Computer_Medal_Palette();
        show(s_inputs.next_info, true);
        show(s_inputs.last_info, true);
        break;
    case COMPUTER_MODE_RECORD:
        show(s_inputs.next_info, true);
        show(s_inputs.last_info, true);
        break;
    case COMPUTER_MODE_BACKUP:
        show(s_inputs.restore, true);
        // A pilot whose status is not 0 can be restored but not backed up.
        show(s_inputs.backup, pilot_record.status == 0);
        break;
    default:
        VekComputer_ShowOptionsButton(true);
        break;
    }
}

// The half of a switch rectangle a click lies in: 1 left, 0 right.
int16_t switch_value(const int16_t r[4], int16_t x) { return (int16_t)(x < r[0] + (r[2] - r[0]) / 2 ? 1 : 0); }

// Right and bottom edges are outside, so a point on the border of two touching rectangles belongs
// to one of them.
bool inside(const int16_t r[4], int16_t x, int16_t y) { return x >= r[0] && x < r[2] && y >= r[1] && y < r[3]; }

bool set_word(int i, int16_t v)
{
    // True means a real change; callers reapply the sound settings and repaint on that alone.
    if (options_gbl.word[i] == v) return false;
    options_gbl.word[i] = v;
    return true;
}

void ask(RavikInput* input, int16_t text)
{
    // Notes which button asks before the question opens. The answer is collected with
    // VekComputer_TakeConfirmResult when that button's user handler runs as selected again.
    VekComputer_BeginConfirm(input);
    xio_Set_Mouse_Position(s_layout->confirm_x, s_layout->confirm_y);
    RavikInput* dialog = computer_Build_Exit(text);
    if (dialog) VekComputer_RunConfirm(dialog);
}

} // namespace

// ---- Public ----

const ComputerLayout* computer_Layout(void) { return s_layout; }

void computer_Use_Layout(bool vek98)
{
    // These three must agree, as drawing mixes offsets chosen by the flag with rectangles from the
    // layout and frames from the named resources.
    s_vek98 = vek98;
    s_layout = vek98 ? &computer_layout_vek98 : &computer_layout_vek95;
    s_names = vek98 ? &kNames98 : &kNames95;
}

const ComputerInputs* computer_Inputs(void) { return &s_inputs; }

void computer_Reset(void)
{
    computer_mode = COMPUTER_MODE_PREFS;
    computer_display = 0;
    pilot_info_page = 0;
    pilot_info_num_pages = 1;
    pilot_medal_page = 0;
    pilot_medal_num_pages = 0;
    pilot_medal_text = 0;
    backup_pilot_rank = 0;
    backup_pilot_points = 0;
    restore_pilot = 0;
    s_slide = 0;
    s_slide_request = false;
    s_inputs = ComputerInputs{};
    // Pointers are dropped here without being freed, so anything still owned has to go through
    // computer_Release first.
    for (RavikActor*& a : computer_actors) a = nullptr;
    for (RavikActor*& a : medal_actor) a = nullptr;
    for (RavikActor*& a : medal_actor2) a = nullptr;
    for (RavikPalette*& p : computer_palettes) p = nullptr;
    for (RavikPalette*& p : medal_palette) p = nullptr;
    computer_palette = nullptr;
    VekComputer_ResetPlumbing();
}

bool computer_Has_Pilot(void) { return pilot_name[0] != '\0'; }

void computer_Release(VekComputerState* state)
{
    if (state) free_everything(state);
}

int16_t computer_Do_Computer_Dialog(void)
{
    VekComputerState* s = (VekComputerState*)ravik_task_top();
    if (!s) return -1;
    // No view running and no failure means this is the first entry: set up, ask the task system to
    // call again and return -1. Any later entry closes the dialog.
    if (!s->view_running && !s->failed) {
        first_step(s);
        s->step_result = RAVIK_TASK_AGAIN;
        return -1;
    }
    second_step(s);
    return xerror_Get_Ravik_Exit();
}

// Lists the award pages for the current pilot. The training page is always first, then craft with
// enough combat missions, then battles begun or completed. It must run again whenever pilot_record
// is replaced.
void computer_Init_Computer_Medal(void)
{
    int16_t n = 0;
    pilot_medal_type[n] = 0;
    pilot_medal_id[n] = 0;
    pilot_medal_status[n] = 0;
    pilot_medal_bonus_status[n] = 0;
    n++;
    const PilotRecord& p = pilot_record;
    for (int16_t slot = 0; slot < VEK_PILOT_CRAFT_SLOTS; slot++) {
        int16_t done = 0;
        for (int m = 0; m < VEK_PILOT_COMBAT_MISSIONS; m++) done = (int16_t)(done + (p.combat_done[slot][m] ? 1 : 0));
        // A craft earns a page from two missions on.
        if (done < 2) continue;
        pilot_medal_type[n] = 1;
        pilot_medal_id[n] = slot;
        // Two missions give grade 0, three give 1, four or more give 2. Captions and palettes are
        // chosen by this grade.
        pilot_medal_status[n] = (int16_t)((done < 4 ? done : 4) - 2);
        pilot_medal_bonus_status[n] = 0;
        n++;
    }
    for (int16_t b = 0; b < VEK_PILOT_BATTLES && n < COMPUTER_MAX_MEDAL_PAGES; b++) {
        // A battle that is not complete still gets a page once a mission or a bonus goal is done.
        if (p.battle_status[b] != VEK_BATTLE_COMPLETE && p.battle_missions_done[b] == 0 && p.battle_bonus_done[b] == 0)
            continue;
        pilot_medal_type[n] = 2;
        pilot_medal_id[n] = b;
        pilot_medal_status[n] = (int16_t)bits(p.battle_missions_done[b]);
        pilot_medal_bonus_status[n] = (int16_t)bits(p.battle_bonus_done[b]);
        n++;
    }
    pilot_medal_num_pages = n;
    pilot_medal_page = 0;
}

void computer_Set_Computer_Medal_Palette(void)
{
    int16_t page = pilot_medal_page;
    // An invalid page number counts as the training page, which also keeps the status lookup below
    // inside its array.
    int16_t type = page >= 0 && page < pilot_medal_num_pages ? pilot_medal_type[page] : 0;
    RavikPalette* list[2] = {nullptr, nullptr};
    if (type == 0) {
        list[0] = medal_palette[0];
    } else {
        list[0] = medal_palette[1];
        int16_t grade = pilot_medal_status[page];
        // Grades 0 and 1 recolour the shared picture with their own palette; grade 2 keeps the
        // base colours.
        if (type == 1 && (grade == 0 || grade == 1)) list[1] = medal_palette[2 + grade];
    }
    fade_to(list, 2);
}

void computer_Read_Backup_Record(void)
{
    // Zero stands for no backup. Every early return below leaves both values at zero.
    backup_pilot_rank = 0;
    backup_pilot_points = 0;
    if (!computer_Has_Pilot()) return;
    char file[VEK_PILOT_NAME_MAX + 8];
    snprintf(file, sizeof file, "%s.qrd", pilot_name);
    NimbraVfsFile* f = VekStorage_Open(VEK_STORAGE_USER, file, "rb");
    if (!f) return;
    uint8_t bytes[6];
    bool ok = VekStorage_Seek(f, COMPUTER_BACKUP_RANK_OFFSET, SEEK_SET) == 0 &&
              VekStorage_Read(bytes, 1, sizeof bytes, f) == sizeof bytes;
    VekStorage_Close(f);
    if (!ok) return;
    // Byte 0 is the rank and bytes 2 to 5 the points, lowest byte first; byte 1 is not used. The
    // bytes 0x10, 0x27, 0, 0 give 10000. The parts are joined unsigned so that shifting the top
    // byte cannot overflow.
    backup_pilot_rank = bytes[0];
    backup_pilot_points = (int32_t)((uint32_t)bytes[2] | ((uint32_t)bytes[3] << 8) | ((uint32_t)bytes[4] << 16) |
                                    ((uint32_t)bytes[5] << 24));
}

// Switches the page and reports whether the mode is now k. A request for the current mode succeeds
// without a repaint; modes 0 to 2 are refused without a pilot.
bool computer_Select_Mode(int16_t k)
{
    if (k < 0 || k > 3) return false;
    if (k < 3 && !computer_Has_Pilot()) return false;
    if (k == computer_mode) return true;
    // The old mode is left while computer_mode still names it, and the new one is entered after
    // the change, so buttons and palettes are undone and set up in that order.
    leave_mode(computer_mode);
    computer_mode = k;
    enter_mode(k);
    refresh();
    return true;
}

// Applies a click to the option under it and returns true only if a value changed. A click
// elsewhere, or one that sets the value already there, returns false.
bool computer_Page_Click(int16_t x, int16_t y)
{
    const ComputerLayout* L = s_layout;
    if (computer_mode == COMPUTER_MODE_BACKUP) {
        if (inside(L->backup[2], x, y)) return set_word(VEK_OPT_BACKUP_PILOT, switch_value(L->backup[2], x));
        if (inside(L->backup[4], x, y)) return set_word(VEK_OPT_RESTORE_PILOT, switch_value(L->backup[4], x));
        return false;
    }
    if (computer_mode != COMPUTER_MODE_PREFS) return false;
    static const struct {
        int16_t rect, word;
    } kSwitches[] = {{2, VEK_OPT_MUSIC_ON}, {5, VEK_OPT_SFX_ON}, {8, VEK_OPT_VOICE_ON}, {11, VEK_OPT_SHOW_TEXTS},
                     {13, VEK_OPT_TRANSITIONS}};
    for (const auto& s : kSwitches) {
        if (inside(L->pref[s.rect], x, y)) return set_word(s.word, switch_value(L->pref[s.rect], x));
    }
    static const struct {
        int16_t rect, word, on_word;
    } kGauges[] = {{3, VEK_OPT_MUSIC_VOL, VEK_OPT_MUSIC_ON}, {6, VEK_OPT_SFX_VOL, VEK_OPT_SFX_ON},
                   {9, VEK_OPT_VOICE_VOL, VEK_OPT_VOICE_ON}};
    for (const auto& g : kGauges) {
        if (!inside(L->pref[g.rect], x, y)) continue;
        // The distance from the left edge gives the volume. With a gauge_div of 4, a click 30
        // pixels in gives 7; the far end is held at 16.
        int16_t v = (int16_t)((x - L->pref[g.rect][0]) / L->gauge_div);
        if (v > 16) v = 16;
        bool changed = set_word(g.word, v);
        // In VEK98 the gauge also drives its on switch: 0 turns the sound off, anything else on.
        // The call stands left of the "or" because the other order would skip it once the volume
        // had changed.
        if (s_vek98) changed = set_word(g.on_word, (int16_t)(v != 0 ? 1 : 0)) || changed;
        return changed;
    }
    const int16_t* sel = L->pref[15];
    if (inside(sel, x, y)) {
        int32_t width = sel[2] - sel[0];
        // Gives 0 to 2 from left to right. In VEK95 the selector runs from 175 to 265, so x = 210
        // gives 35 * 3 / 90 = 1.
        int16_t third = (int16_t)((x - sel[0]) * 3 / width);
        if (third > 2) third = 2;
        return set_word(VEK_OPT_DIFFICULTY, third);
    }
    return false;
}

// Turns the button that closed the dialog into an exit code. Only 2, the done button, saves the
// preferences and updates the pilot; any other value returns the escape exit.
int16_t computer_Close_Exit(int16_t dialog_exit)
{
    if (dialog_exit != 2) return xerror_Get_Ravik_Escape();
    (void)shellext_Save_Preferences();
    int16_t difficulty = options_gbl.word[VEK_OPT_DIFFICULTY];
    // Difficulty is kept in the pilot record as well as in the options, so the record is written
    // again when the two differ.
    if (computer_Has_Pilot() && difficulty != pilot_record.difficulty) {
        pilot_record.difficulty = (uint8_t)difficulty;
        shipext_Update_Pilot();
    }
    int16_t current = xerror_Get_Ravik_Exit();
    if (!restore_pilot) return current;
    // After a restore, scenes 100 and 101 refresh their pilot display and keep their exit.
    // Elsewhere the room is left through exit 110.
    if (shellext_Check_Cur_Scene(100) || shellext_Check_Cur_Scene(101)) {
        register_Revive_Pilot_Info();
        return current;
    }
    return 110;
}

int16_t computer_Count_Info_Pages(void)
{
    InfoBuilder b;
    // With no output page, every line goes to scratch and just the page count is kept.
    b.out = nullptr;
    b.wanted = -1;
    build_info(b);
    return b.pages;
}

// ---- Handlers ----

int16_t computer_iupdate_Computer(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                                  int16_t right, int16_t x, int16_t y)
{
    (void)clip;
    if (input->id != 0) return 0;
    if (key != 0) {
        if (key == XIO_KEY_ESCAPE) {
            // Escape acts as a press of the done button, so it saves like one.
            if (s_inputs.done) xinpattr_Selected_Input(s_inputs.done);
            return 1;
        }
        // On the VEK98 options page other keys are reported as handled; in all other cases they
        // are passed on.
        return (int16_t)(s_vek98 && computer_mode == COMPUTER_MODE_PREFS ? 1 : 0);
    }
    const ComputerLayout* L = s_layout;
    // The pointer arrives relative to the frame, while the layout rectangles are in screen
    // coordinates.
    int16_t ax = (int16_t)(x + frame->left), ay = (int16_t)(y + frame->top);
    if (left == 0 && right == 0) {
        // The arm slides in while the pointer is in the lower left corner of the screen.
        s_slide_request = ax <= L->sleeve_x && ay >= L->sleeve_y;
        if (computer_mode == COMPUTER_MODE_AWARDS && pilot_medal_page < pilot_medal_num_pages &&
            pilot_medal_type[pilot_medal_page] == 2) {
            int16_t t = 0;
            if (inside(L->medal_area, ax, ay) && pilot_medal_status[pilot_medal_page] != 0) t = 1;
            else if (inside(L->bonus_area, ax, ay) && pilot_medal_bonus_status[pilot_medal_page] != 0) t = 2;
            if (t != pilot_medal_text) {
                pilot_medal_text = t;
                refresh();
            }
        }
        return 1;
    }
    bool press = left == 1 || right == 1;
    // Mode buttons react to the first frame of a press, so a held button does not switch again.
    if (press) {
        for (int16_t k = 0; k < 4; k++) {
            if (inside(L->mode[k], ax, ay)) {
                (void)computer_Select_Mode(k);
                return 1;
            }
        }
    }
    // Page controls also react while the button is held, which lets a gauge be dragged. The new
    // settings are applied to the sound at once.
    if (left == 1 || left == 2 || right == 1 || right == 2) {
        if (computer_Page_Click(ax, ay)) {
            (void)shellext_Set_Prefs_Sound();
            refresh();
        }
    }
    return 1;
}

void computer_iuser_Computer(RavikInput* input, int32_t frame)
{
    switch (input->id) {
    case 0: {
        // The slide moves 60 a frame, so it takes two frames each way between 0 and 120. At either
        // end nothing changes and nothing is repainted.
        int16_t before = s_slide;
        if (s_slide_request) {
            s_slide = (int16_t)(s_slide + 60 > 120 ? 120 : s_slide + 60);
        } else {
            s_slide = (int16_t)(s_slide - 60 < 0 ? 0 : s_slide - 60);
        }
        if (s_slide != before) refresh();
        return;
    }
    case 1:
    case 2: {
        // The done button exists for the whole life of the dialog, so its frame 1 serves as the
        // moment to bring in the colours: the first 32 from the saved palette, then the computer's
        // own.
        if (input->id == 2 && frame == 1 && computer_palette && screen_pal_gbl) {
            xpal_Copy_Palette(screen_pal_gbl, computer_palette, 0, 32, 0);
            apply_computer_palettes(screen_pal_gbl);
            xpal_Put_Screen_Palette();
        }
        // Read before the selection is handled, because closing takes two frames. The first sets
        // the mark and blanks the display; the next finds the mark, puts the old palette back on
        // the black screen and ends the dialog.
        bool marked = xinpattr_Is_Input_Flag1(input) != 0;
        if (xinpattr_Get_Input_Selected(input)) {
            if (input->id == 1) {
                int16_t answer = 0;
                // Quit passes here twice: with no answer waiting it asks the question, and when
                // selected again it finds the answer. Anything but 1 leaves the dialog open.
                if (VekComputer_TakeConfirmResult(&answer)) {
                    if (answer == 1) {
                        xinpattr_Set_Input_Flag1(input);
                        computer_display = 0;
                        refresh();
                    }
                } else {
                    ask(input, 209);
                }
                return;
            }
            xinpattr_Set_Input_Flag1(input);
            computer_display = 0;
            refresh();
            return;
        }
        if (marked) {
            xinpattr_Clear_Input_Flag1(input);
            if (computer_palette && screen_pal_gbl) {
                xpal_Copy_Palette(screen_pal_gbl, computer_palette, 0, 256, 0);
                xpal_Put_Screen_Palette();
            }
            xdialog_Set_Dialog_Exit(input->id);
        }
        return;
    }
    default:
        return;
    }
}

void computer_idraw_Computer(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh_flag)
{
    if (!refresh_flag) return;
    if (input->id == 0) {
        draw_screen();
    } else if (computer_display) {
        RavikActor* buttons = computer_actors[C_BUTTONS];
        int16_t pressed = xbtnpush_Extra(input)->pressed ? 1 : 0;
        // The button sheet holds quit as frames 0 and 1 and done as 2 and 3, the second of each
        // pair being pressed.
        int16_t f = (int16_t)((input->id == 1 ? 0 : 2) + pressed);
        draw_frame(buttons, f, frame->left, frame->top);
    }
    if (xinpattr_Is_Input_Dirty(input)) (void)xdirty_Dirty_Rect(clip);
}

void computer_iuser_Computer_Info(RavikInput* input, int32_t frame)
{
    (void)frame;
    if (!xinpattr_Get_Input_Selected(input)) return;
    bool next = input->id == 0;
    if (computer_mode == COMPUTER_MODE_AWARDS) {
        int16_t n = pilot_medal_num_pages > 0 ? pilot_medal_num_pages : 1;
        // Adding n - 1 in place of subtracting 1 keeps the value from going negative: with five
        // pages, page 0 goes back to 4.
        pilot_medal_page = (int16_t)(next ? (pilot_medal_page + 1) % n : (pilot_medal_page + n - 1) % n);
        pilot_medal_text = 0;
        // Neighbouring pages can differ in type or grade, so the palette is chosen again for each.
        computer_Set_Computer_Medal_Palette();
    } else if (computer_mode == COMPUTER_MODE_RECORD) {
        // This count comes from the latest drawing of the record page.
        int16_t n = pilot_info_num_pages > 0 ? pilot_info_num_pages : 1;
        pilot_info_page = (int16_t)(next ? (pilot_info_page + 1) % n : (pilot_info_page + n - 1) % n);
    }
    refresh();
}

void computer_idraw_Computer_Info(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh_flag)
{
    if (!refresh_flag || !computer_display) return;
    bool pressed = xbtnpush_Extra(input)->pressed != 0;
    fill(*frame, (int16_t)(pressed ? 38 : 16));
    frame_rect(*frame, 38);
    print_text((int16_t)(input->id == 0 ? 212 : 213), *frame, page_font(), 14);
    if (xinpattr_Is_Input_Dirty(input)) (void)xdirty_Dirty_Rect(clip);
}

void computer_iuser_Computer_Backup(RavikInput* input, int32_t frame)
{
    (void)frame;
    if (!xinpattr_Get_Input_Selected(input)) return;
    int16_t answer = 0;
    // The first selection opens the question; the next one, after it closes, finds the answer
    // here.
    if (!VekComputer_TakeConfirmResult(&answer)) {
        ask(input, (int16_t)(input->id == 3 ? 237 : 236));
        return;
    }
    if (answer != 1) return;
    if (input->id == 3) {
        // The file now holds the current pilot, so the shown values are copied from the record
        // rather than read back.
        if (shipext_Backup_Pilot()) {
            backup_pilot_rank = pilot_record.rank;
            backup_pilot_points = pilot_record.score;
        }
    } else if (shipext_Restore_Pilot()) {
        // A restore replaces pilot_record, so everything derived from it is renewed: the award
        // list, the page number, which may now be too high, and whether a backup is allowed.
        computer_Init_Computer_Medal();
        pilot_info_page = 0;
        restore_pilot = 1;
        show(s_inputs.backup, pilot_record.status == 0);
    }
    refresh();
}

void computer_idraw_Computer_Backup(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh_flag)
{
    if (!refresh_flag || !computer_display) return;
    bool pressed = xbtnpush_Extra(input)->pressed != 0;
    fill(*frame, (int16_t)(pressed ? 38 : 16));
    print_text((int16_t)(input->id == 3 ? 191 : 192), *frame, page_font(), 14);
    if (xinpattr_Is_Input_Dirty(input)) (void)xdirty_Dirty_Rect(clip);
}

void computer_idraw_Options(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh_flag)
{
    if (!refresh_flag || !computer_display) return;
    bool pressed = xbtnpush_Extra(input)->pressed != 0;
    fill(*frame, (int16_t)(pressed ? 38 : 16));
    frame_rect(*frame, 38);
    print_centered("Corvane Options", *frame, page_font(), 14);
    if (xinpattr_Is_Input_Dirty(input)) (void)xdirty_Dirty_Rect(clip);
}

// Builds the yes and no question used by quit, backup and restore; text is the number of the
// question. Returns null if a part cannot be allocated.
RavikInput* computer_Build_Exit(int16_t text)
{
    const ComputerLayout* L = s_layout;
    RavikRect r;
    xrect_Set_Rect(&r, 0, 0, L->confirm_w, L->confirm_h);
    RavikInput* d = xinput_Alloc_Dialog_Input(nullptr, &r, 0, 0);
    if (!d) return nullptr;
    (void)xinpattr_Set_Input_Allign(d, 1, 1);
    d->id = 0;
    // Carries the text number to computer_idraw_Exit, which has no other way to know the question.
    d->data = text;
    xinpattr_Set_Input_Draw_Function(d, computer_idraw_Exit);
    char label[TEXTEXT_TEXT_MAX];
    snprintf(label, sizeof label, "%s", textext_Get_Text(210));
    RavikRect b = rect_of(L->yes);
    RavikInput* yes = xbtnpush_Alloc_Button(d, &b, 0, computer_iuser_Exit, label, 1);
    snprintf(label, sizeof label, "%s", textext_Get_Text(211));
    b = rect_of(L->no);
    RavikInput* no = xbtnpush_Alloc_Button(d, &b, 0, computer_iuser_Exit, label, 2);
    if (!yes || !no) {
        // The buttons are children of the dialog, so freeing it also releases the one that was
        // made.
        xinput_Free_Inputs(d);
        return nullptr;
    }
    xinpattr_Set_Input_Update_Function(yes, computer_iupdate_Exit_Yes);
    xinpattr_Set_Input_Update_Function(no, computer_iupdate_Exit_No);
    return d;
}

void computer_idraw_Exit(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh_flag)
{
    if (!refresh_flag || input->id != 0) return;
    fill(*frame, 0);
    frame_rect(*frame, 16);
    RavikRect inner = *frame;
    xrect_Inset_Rect(&inner, 1, 1);
    frame_rect(inner, 38);
    RavikRect line = *frame;
    line.bottom = (int16_t)(frame->top + line_height() + 2);
    print_text((int16_t)input->data, line, page_font(), 15);
    if (xinpattr_Is_Input_Dirty(input)) (void)xdirty_Dirty_Rect(clip);
}

void computer_iuser_Exit(RavikInput* input, int32_t frame)
{
    (void)frame;
    if (!xinpattr_Get_Input_Selected(input)) return;
    // The button's id becomes the result: 1 is the yes the asking buttons look for.
    if (input->id == 1 || input->id == 2) xdialog_Set_Dialog_Exit(input->id);
}

namespace {
int16_t exit_key(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left, int16_t right,
                 int16_t x, int16_t y, bool yes)
{
    if (key != 0) {
        // VEK95 takes no keys here, so its question is answered with the pointer. In VEK98 Enter
        // and y choose yes and n chooses no; other keys are passed on.
        if (!s_vek98) return 0;
        bool hit = yes ? (key == 13 || key == 121 || key == 193) : key == 110;
        if (!hit) return 0;
        xinpattr_Selected_Input(input);
        return 1;
    }
    return xbtnpush_iupdate_Button(input, frame, clip, key, left, right, x, y);
}
} // namespace

int16_t computer_iupdate_Exit_Yes(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                                  int16_t right, int16_t x, int16_t y)
{
    return exit_key(input, frame, clip, key, left, right, x, y, true);
}

int16_t computer_iupdate_Exit_No(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                                 int16_t right, int16_t x, int16_t y)
{
    return exit_key(input, frame, clip, key, left, right, x, y, false);
}

// Lights the left half for on and the right half for off. switch_value reads clicks by the same
// halves, so the two must stay alike.
void computer_draw_Computer_On_Off(const RavikRect* rect, int16_t value)
{
    RavikRect r = *rect;
    xrect_Inset_Rect(&r, 1, 1);
    int16_t mid = (int16_t)(r.left + (r.right - r.left) / 2);
    RavikRect left = r, right = r;
    left.right = mid;
    right.left = mid;
    fill(left, (int16_t)(value ? 38 : 0));
    fill(right, (int16_t)(value ? 0 : 38));
    int16_t font = page_font();
    print_text(204, left, font, 14);
    print_text(205, right, font, 14);
}

void computer_draw_Computer_Gauge(const RavikRect* rect, int16_t n)
{
    const ComputerLayout* L = s_layout;
    RavikRect r = *rect;
    xrect_Inset_Rect(&r, 1, 1);
    fill(r, 16);
    // A full gauge has 16 cells, the same limit computer_Page_Click puts on a volume. Zero or less
    // draws the empty background.
    if (n > 16) n = 16;
    for (int16_t i = 0; i < n; i++) {
        RavikRect cell;
        int16_t left = (int16_t)(r.left + L->gauge_first + i * L->gauge_step);
        xrect_Set_Rect(&cell, left, (int16_t)(r.top + 1), (int16_t)(left + L->gauge_cell), (int16_t)(r.bottom - 1));
        frame_rect(cell, 14);
    }
}
