/*
 * Plays the film that belongs to the current scene and picks the scene that follows. A table of
 * rows, retail or demo, links each scene to a film, a resource, an optional stream and its next
 * and skip scenes. VekFilm_Begin pushes a task whose first step calls play1_Play1, which opens the
 * files, loads the film through play1_film_Callback and pushes a view. While the view runs,
 * play1_end_View looks for an exit and the stream actor decodes frames; film_end then releases
 * what the film held. One film runs at a time, as its row, film and stream state are shared
 * globals.
 */
#include "game/frontend/play1.h"

#include "game/frontend/campaign.h"
#include "game/frontend/filmcodec.h"
#include "game/frontend/rooms.h"
#include "game/frontend/shell.h"
#include "game/frontend/shellext.h"
#include "game/frontend/textext.h"
#include "game/sound/frontend_wave_stream.h"
#include "game/sound/vek_music_policy.h"
#include "ravik/ravik_task.h"
#include "ravik/xactor.h"
#include "ravik/xbm.h"
#include "ravik/xcanvas.h"
#include "ravik/xcursor.h"
#include "ravik/xdirty.h"
#include "ravik/xerror.h"
#include "ravik/xfilm.h"
#include "ravik/xmem.h"
#include "ravik/xpal.h"
#include "ravik/xpalcycle.h"
#include "ravik/xres.h"
#include "ravik/xstream.h"
#include "ravik/xsurface.h"
#include "ravik/xtimer.h"
#include "ravik/xview.h"
#include "ravik/xviewadd.h"
#include "services/vek_diagnostics.h"
#include "services/vek_profile.h"
#include "services/vek_snapshot.h"
#include "services/vek_storage.h"

#include <cstdio>
#include <cstring>

// These six arrays are parallel, one index per row. The extra last row has scene 0 and ends the
// search in VekPlay1_FindRow.
int16_t play1_cur_scene[PLAY1_ROWS + 1];
int16_t play1_next_scene[PLAY1_ROWS + 1];
int16_t play1_skip_scene[PLAY1_ROWS + 1];
char play1_film_str[PLAY1_ROWS + 1][PLAY1_FILM_CHARS];
char play1_resource_str[PLAY1_ROWS + 1][PLAY1_RESOURCE_CHARS];
char play1_stream_str[PLAY1_ROWS + 1][PLAY1_STREAM_CHARS];

namespace {

struct FilmRow {
    int16_t scene, next, skip;
    const char* film;
    const char* resource;
    const char* stream;  // without the "\astream\" or "\stream\" folder; null for none
};

// The retail rows. Rows 1 and 2 and the landing rows 43 to 48 name films the
// installation's own data gives; they are filled from the shipped names file.
const FilmRow kRetail[PLAY1_ROWS] = {
    {6, 7, 100, "logo_f", "logo.rxa", nullptr},
    {7, 8, 100, "", "", nullptr},
    {10, 20, 100, "", "", "os1-v3.wrk"},
    {20, 30, 100, "city1_f", "city.rxa", nullptr},
    {30, 40, 100, "emp1_f", "emperor.rxa", nullptr},
    {40, 50, 100, "swarma_f", "swarm.rxa", "swarm.wrk"},
    {50, 60, 100, "brdg1b_f", "bridge.rxa", "scene9e.wrk"},
    {60, 61, 100, "plat_f", "platform.rxa", nullptr},
    {70, 71, 100, "chasea1f", "platform.rxa", "scene13a.wrk"},
    {120, 121, 121, "totrn_f", "totrain.rxa", nullptr},
    {130, 131, 131, "tocmbt_f", "tocombat.rxa", nullptr},
    {210, 910, 910, "cap_f", "capture.rxa", nullptr},
    {231, 910, 910, "medic_f", "medical.rxa", nullptr},
    {240, 910, 910, "fun_f", "funeral.rxa", nullptr},
    {400, 420, 910, "sec1_f", "secret1.rxa", nullptr},
    {401, 420, 910, "sec2_f", "secret2.rxa", nullptr},
    {402, 420, 910, "sec2_f", "secret2.rxa", nullptr},
    {403, 420, 910, "sec2_f", "secret2.rxa", nullptr},
    {404, 420, 910, "sec3_f", "secret3.rxa", nullptr},
    {405, 420, 910, "sec4_f", "secret3.rxa", nullptr},
    {406, 420, 910, "sec5_f", "secret4.rxa", nullptr},
    {407, 420, 910, "sec6_f", "secret4.rxa", nullptr},
    {408, 420, 910, "sec7_f", "secret4.rxa", nullptr},
    {409, 420, 910, "sec8_f", "secret5.rxa", nullptr},
    {410, 420, 910, "sec9_f", "secret5.rxa", nullptr},
    {411, 420, 910, "sec10_f", "secret5.rxa", nullptr},
    {420, 910, 910, "secarm_f", "secarm.rxa", nullptr},
    {250, 910, 910, "awards", "awards.rxa", nullptr},
    {251, 910, 910, "award1", "awards.rxa", nullptr},
    {252, 910, 910, "award2", "awards.rxa", nullptr},
    {253, 910, 910, "award3", "awards.rxa", nullptr},
    {254, 910, 910, "award4", "awards.rxa", nullptr},
    {255, 910, 910, "award5", "awards.rxa", nullptr},
    {256, 910, 910, "award6", "awards.rxa", nullptr},
    {257, 910, 910, "award7", "awards.rxa", nullptr},
    {258, 910, 910, "award8", "awards1.rxa", nullptr},
    {259, 910, 910, "award9", "awards1.rxa", nullptr},
    {260, 910, 910, "award10", "awards1.rxa", nullptr},
    {261, 910, 910, "award11", "awards2.rxa", nullptr},
    {262, 910, 910, "award12", "awards2.rxa", nullptr},
    {263, 910, 910, "award13", "awards2.rxa", nullptr},
    {270, 4, 4, "lnch_f", "launch.rxa", nullptr},
    {170, 180, 180, "newtour", "scene2.rxa", nullptr},
    {280, 231, 910, "", "scene2.rxa", nullptr},
    {281, 910, 910, "", "scene2.rxa", nullptr},
    {282, 910, 910, "", "scene2.rxa", nullptr},
    {283, 910, 910, "", "scene2.rxa", nullptr},
    {284, 910, 910, "", "scene2.rxa", nullptr},
    {285, 910, 910, "", "scene2.rxa", nullptr},
    {390, 910, 910, "secret", "secret.rxa", nullptr},
    {500, 910, 910, "scene1_f", "scene1.rxa", nullptr},
    {510, 910, 910, "scene2_f", "scene2.rxa", nullptr},
    {520, 910, 910, "scene3_f", "scene3.rxa", nullptr},
    {530, 531, 910, "scene4a", "scene4.rxa", nullptr},
    {531, 910, 910, "scene4b", "scene4.rxa", nullptr},
    {540, 910, 910, "scene5_f", "scene5.rxa", nullptr},
    {550, 910, 910, "scene6_f", "scene6.rxa", nullptr},
    {560, 910, 910, "scene7_f", "emperor.rxa", nullptr},
    {570, 571, 910, "battle8a", "scene8.rxa", nullptr},
    {571, 572, 910, "battle8b", "scene8.rxa", nullptr},
    {572, 573, 910, "battle8c", "scene8.rxa", nullptr},
    {573, 910, 910, "battle8d", "scene8.rxa", nullptr},
    {580, 581, 910, "scene9_f", "scene9.rxa", nullptr},
    {581, 910, 910, "scene9b", "scene9.rxa", nullptr},
    {590, 591, 910, "scene10a", "scene10.rxa", nullptr},
    {591, 910, 910, "scene10b", "scene10.rxa", nullptr},
    {600, 601, 910, "shot1", "scene11.rxa", nullptr},
    {601, 602, 910, "shot2", "scene11.rxa", "shot2.wrk"},
    {602, 603, 910, "shot3", "scene11.rxa", "shot3.wrk"},
    {603, 910, 910, "shot4", "scene11.rxa", nullptr},
    {610, 910, 910, "scene12", "scene12.rxa", nullptr},
    {620, 621, 910, "s1_v3", "scene13.rxa", "s1_v3.wrk"},
    {621, 622, 910, "s2-v2", "scene13.rxa", "s2-v2.wrk"},
    {622, 623, 910, "s3-v10", "scene13.rxa", "s3-v10.wrk"},
    {623, 910, 910, "scene13d", "scene13.rxa", nullptr},
    {25, 910, 910, "sec_f", "city.rxa", nullptr},
    {700, 910, 910, "seca_f", "emperor.rxa", nullptr},
    {710, 910, 910, "secb_f", "emperor.rxa", nullptr},
    {720, 910, 910, "secc_f", "emperor.rxa", nullptr},
    {730, 910, 910, "secd_f", "scene10.rxa", nullptr},
    {740, 910, 910, "sece_f", "scene10.rxa", nullptr},
    {61, 70, 100, "platb2_f", "platform.rxa", "scene12a.wrk"},
    {71, 72, 100, "chaseb_f", "platform.rxa", nullptr},
    {72, 80, 100, "chasec_f", "platform.rxa", "scene15.wrk"},
    {31, 32, 100, "emp1b_f", "emperor.rxa", "emp1b.wrk"},
    {32, 40, 100, "emp1c_f", "emperor.rxa", "emp1c.wrk"},
};

// The demo set's rows 70 to 75, which replace the retail rows 70 to 74 and move the
// retail rows 75 to 79 down by one (the demo set has no scene 740 and no 623).
const FilmRow kDemoCutscenes[6] = {
    {610, 611, 910, "s1_v3", "scene12.rxa", "s1_v3.wrk"},  {611, 612, 910, "s2-v2", "scene12.rxa", "s2-v2.wrk"},
    {612, 910, 910, "s3-v10", "scene12.rxa", "s3-v10.wrk"}, {620, 621, 910, "s1_v3", "scene13.rxa", "s1_v3.wrk"},
    {621, 622, 910, "s2-v2", "scene13.rxa", "s2-v2.wrk"},  {622, 910, 910, "s3-v10", "scene13.rxa", "s3-v10.wrk"},
};

// Indexed by medal number minus 1: medal 1 shows hall1_f, medals 2 to 4 hall2_f, and 5 to 12
// hall3_f.
const char* const kSecretFilms[12] = {"hall1_f", "hall2_f", "hall2_f", "hall2_f", "hall3_f", "hall3_f",
                                      "hall3_f", "hall3_f", "hall3_f", "hall3_f", "hall3_f", "hall3_f"};

// Scenes that run with the timer set to 24. No scene is in both period lists, and one that is in
// neither leaves the timer alone.
const int16_t kPeriod24[] = {30, 31, 32, 50, 70, 500, 510, 520, 530, 531, 550, 560,
                             570, 571, 572, 573, 580, 581, 590, 591, 700, 710, 720, 730};
const int16_t kPeriod20[] = {10, 60, 61, 71, 72, 600, 601, 602, 603, 610, 620, 621, 622, 623, 740};

// Music is listed at the scene where it starts, so the later films of a chain have no entry: 600
// starts battle11.wav, which plays on through 601 and 602.
const struct {
    int16_t scene;
    const char* file;
} kWaveMusic[] = {
    {6, "music/vekintro.wav"},   {25, "music/emperor.wav"},   {120, "music/trainpod.wav"},
    {130, "music/fightpod.wav"}, {210, "music/starlog.wav"},  {240, "music/funeral.wav"},
    {270, "music/launch.wav"},   {280, "music/medical.wav"},  {281, "music/battle7.wav"},
    {282, "music/battle7.wav"},  {283, "music/medals.wav"},   {284, "music/awe.wav"},
    {500, "music/battle1.wav"},  {510, "music/battle2.wav"},  {520, "music/battle3.wav"},
    {530, "music/battle4.wav"},  {540, "music/battle5.wav"},  {550, "music/battle6.wav"},
    {560, "music/battle7.wav"},  {570, "music/battle8.wav"},  {580, "music/battle9.wav"},
    {590, "music/battle10.wav"}, {600, "music/battle11.wav"}, {610, "music/battle12.wav"},
    {620, "music/battle13.wav"},
};

// Scenes whose end shuts the wave music down. Within a chain it is the last film that counts, as
// 531 for the music started at 530.
const int16_t kWaveStops[] = {90,  210, 230, 240, 251, 252, 253, 254, 255, 256, 257, 258, 259, 260,
                              261, 262, 263, 270, 420, 500, 510, 520, 531, 550, 573, 581, 591, 603,
                              610, 623, 700, 710, 720, 730, 740};

// Names the installation's data gives, from the shipped names file.
struct ShippedNames {
    char logo2_film[PLAY1_FILM_CHARS];
    char logo2_resource[PLAY1_RESOURCE_CHARS];
    char opening_film[PLAY1_FILM_CHARS];
    char opening_resource[PLAY1_RESOURCE_CHARS];
    char landing_film[PLAY1_FILM_CHARS];
};

bool s_selected;
bool s_uses_demo_data;

// Row of the latest film, not its scene number; -1 until one has been chosen. It keeps its value
// after the film ends, so play1_film is what tells whether a film is running.
int16_t play1_id = -1;
RavikFilm* play1_film;
// True when the row's stream file could be put in use. The film callback refuses a stream actor
// without it.
bool use_chain_successful;
int16_t play1_is_streaming;
RavikHandle play1_read_buffer;
RavikBitmap play1_current_frame;
RavikBitmap play1_last_frame;
// 0 means the stream header has still to be read, 1 that frames follow.
int16_t read_state;
int16_t stream_actor_frames_to_go;
// The stream has ended: the film may make the actor active again, but nothing more is
// read until the next film's stream actor.
bool s_stream_ended;
bool s_lobo_found;  // demo data with "resource\lobo.rxa": the logo leads to scene 7

bool in_list(const int16_t* list, size_t count, int16_t scene)
{
    for (size_t i = 0; i < count; i++) {
        if (list[i] == scene) return true;
    }
    return false;
}

void copy_name(char* dst, size_t size, const char* src)
{
    // Cuts a source that is too long and always terminates; null becomes an empty string.
    snprintf(dst, size, "%s", src ? src : "");
}

void set_row(int row, const FilmRow& r, const char* folder)
{
    play1_cur_scene[row] = r.scene;
    play1_next_scene[row] = r.next;
    play1_skip_scene[row] = r.skip;
    copy_name(play1_film_str[row], PLAY1_FILM_CHARS, r.film);
    copy_name(play1_resource_str[row], PLAY1_RESOURCE_CHARS, r.resource);
    if (r.stream) {
        // Gives, for example, "\astream\swarm.wrk". The leading backslash is skipped again
        // wherever the name is handed to the stream engine.
        snprintf(play1_stream_str[row], PLAY1_STREAM_CHARS, "\\%s\\%s", folder, r.stream);
    } else {
        play1_stream_str[row][0] = 0;
    }
}

void clear_row(int row)
{
    play1_cur_scene[row] = play1_next_scene[row] = play1_skip_scene[row] = 0;
    play1_film_str[row][0] = play1_resource_str[row][0] = play1_stream_str[row][0] = 0;
}

void fill_retail(void)
{
    for (int i = 0; i < PLAY1_ROWS; i++) set_row(i, kRetail[i], "astream");
    // Scene 0 in the extra row marks the end of the table.
    clear_row(PLAY1_ROWS);
}

// The demo set: the retail rows with the demo's differences.
void fill_demo(void)
{
    for (int i = 0; i < PLAY1_ROWS; i++) {
        FilmRow r = kRetail[i];
        if (i >= 70 && i <= 75) r = kDemoCutscenes[i - 70];
        // Rows 76 to 80 take retail rows 75 to 79, scenes 25, 700, 710, 720 and 730. Retail row
        // 80, scene 740, drops out, and from row 81 the numbering agrees again.
        if (i >= 76 && i <= 80) r = kRetail[i - 1];
        // Row 6 is scene 50, which here goes straight to 61 and passes over scene 60.
        if (i == 6) r.next = 61;
        // Rows 23 to 25, scenes 409 to 411, share one film in this set.
        if (i >= 23 && i <= 25) {
            r.film = "sec5_f";
            r.resource = "secret4.rxa";
        }
        // Rows 66 and 69 are scenes 600 and 603, which have no stream in the retail table.
        if (i == 66) r.stream = "shot1.wrk";
        if (i == 69) r.stream = "shot4.wrk";
        set_row(i, r, "stream");
    }
    clear_row(PLAY1_ROWS);
}

void trim(char* s)
{
    size_t n = strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n')) s[--n] = 0;
    size_t k = 0;
    while (s[k] == ' ' || s[k] == '\t') k++;
    // The tail was cut first, so n is the shortened length, and the + 1 moves the terminator too.
    // "  a b " becomes "  a b" with n = 5 and k = 2, and four bytes move to give "a b".
    if (k) memmove(s, s + k, n - k + 1);
}

// Reads the shipped names; a bad or missing line leaves its name empty.
void read_shipped_names(ShippedNames* names)
{
    memset(names, 0, sizeof(*names));
    NimbraVfsFile* file = VekStorage_OpenShipped(PLAY1_NAMES_FILE);
    if (!file) {
        VekDiagnostics_Log(1, "[PLAY1] no film names file %s\n", PLAY1_NAMES_FILE);
        return;
    }
    // Anything past the first 4096 bytes is ignored; the buffer has one byte more for the
    // terminator.
    enum { kMaxBytes = 4096 };
    char text[kMaxBytes + 1];
    size_t n = 0;
    int32_t c;
    while (n < kMaxBytes && (c = VekStorage_Getc(file)) >= 0) text[n++] = (char)c;
    text[n] = 0;
    (void)VekStorage_Close(file);
    const struct {
        const char* key;
        char* dst;
        size_t size;
    } keys[] = {
        {"logo2_film", names->logo2_film, sizeof(names->logo2_film)},
        {"logo2_resource", names->logo2_resource, sizeof(names->logo2_resource)},
        {"opening_film", names->opening_film, sizeof(names->opening_film)},
        {"opening_resource", names->opening_resource, sizeof(names->opening_resource)},
        {"landing_film", names->landing_film, sizeof(names->landing_film)},
    };
    char* save = nullptr;
    for (char* line = strtok_r(text, "\n", &save); line; line = strtok_r(nullptr, "\n", &save)) {
        // A '#' ends the line wherever it stands, even inside a value. "logo2_film = abc # note"
        // yields the key "logo2_film" and the value "abc".
        char* hash = strchr(line, '#');
        if (hash) *hash = 0;
        char* eq = strchr(line, '=');
        if (!eq) continue;
        *eq = 0;
        char* value = eq + 1;
        trim(line);
        trim(value);
        for (const auto& k : keys) {
            if (strcmp(line, k.key) != 0) continue;
            // A name must leave room for its terminator and may not hold a path separator. A
            // refused value leaves the name as it was, and a later valid line for the same key
            // replaces an earlier one.
            if (strlen(value) >= k.size || strpbrk(value, "/\\")) {
                VekDiagnostics_Log(1, "[PLAY1] film name %s ignored: '%s'\n", k.key, value);
            } else {
                copy_name(k.dst, k.size, value);
            }
        }
    }
}

// Has to run after the table is filled, because filling overwrites these rows. Empty names are
// copied as well. The landing rows change only their film and keep scene2.rxa as resource.
void apply_shipped_names(const ShippedNames& names)
{
    copy_name(play1_film_str[1], PLAY1_FILM_CHARS, names.logo2_film);
    copy_name(play1_resource_str[1], PLAY1_RESOURCE_CHARS, names.logo2_resource);
    copy_name(play1_film_str[2], PLAY1_FILM_CHARS, names.opening_film);
    copy_name(play1_resource_str[2], PLAY1_RESOURCE_CHARS, names.opening_resource);
    for (int i = 43; i <= 48; i++) copy_name(play1_film_str[i], PLAY1_FILM_CHARS, names.landing_film);
}

void ensure_table(void)
{
    // Covers a lookup made before the data set is chosen. Row 0 has a nonzero scene in both sets,
    // so 0 there means nothing has been filled yet.
    if (play1_cur_scene[0] == 0) fill_retail();
}

// ---- The stream actor's buffers ----

void free_stream_buffers(void)
{
    if (play1_read_buffer) xmemhdl_Free_Handle(play1_read_buffer);
    // Cleared so that a second call does not free the same handle again; this runs from several
    // clean-up paths.
    play1_read_buffer = 0;
    xbm_Free_Bitmap(&play1_current_frame);
    xbm_Free_Bitmap(&play1_last_frame);
}

bool alloc_stream_buffers(void)
{
    play1_read_buffer = xmemhdl_Alloc_Handle(PLAY1_READ_BUFFER, 0);
    bool ok = play1_read_buffer != 0 && xbm_Alloc_Bitmap(&play1_current_frame, 320, 200) != 0 &&
              xbm_Alloc_Bitmap(&play1_last_frame, 320, 200) != 0;
    // The buffers come as a set: if one allocation fails, those already made are given back.
    if (!ok) {
        free_stream_buffers();
        return false;
    }
    // Erased so that a draw that comes before the first decoded frame does not show leftover
    // memory.
    xbm_Erase_Bitmap(&play1_current_frame);
    xbm_Erase_Bitmap(&play1_last_frame);
    return true;
}

void end_stream(RavikActor* actor)
{
    xactor_Deactivate_Actor(actor);
    // Without s_stream_ended, this 0 would make a reactivated actor read a new header from a
    // finished stream. The buffers stay allocated, so the last picture can still be drawn until
    // the film ends.
    read_state = 0;
    s_stream_ended = true;
}

// Stream engine 0 reads into the read buffer, whose locked bytes the caller passes.
int32_t read_engine(void* ctx, uint8_t* dst, int32_t n)
{
    (void)ctx;
    (void)dst;
    return xstream_Read_From_Stream_Buffer(0, play1_read_buffer, 0, n);
}

// ---- Literal images ----

// Converts one picture handle in place; false when a new handle could not be made.
bool literalize(RavikHandle* handle, bool owned, uint8_t* scratch)
{
    // A missing handle, or one that gives no data, counts as success, so the caller carries on
    // with the next frame.
    if (*handle <= 0) return true;
    const uint8_t* image = (const uint8_t*)xmemhdl_Lock_Handle(*handle);
    if (!image) return true;
    int32_t length = play1_Literal_Image(scratch, FILMCODEC_LITERAL_SCRATCH, image, xmemhdl_Get_Handle_Size(*handle));
    xmemhdl_Unlock_Handle(*handle);
    bool ok = true;
    // Other lengths leave the original picture in place and are not treated as a failure.
    if (length >= 1 && length <= 47999) {
        RavikHandle literal = xmemhdl_Data_To_Handle(scratch, (uint32_t)length);
        if (literal) {
            // The old handle is freed only after its replacement exists, and only when the actor
            // discards its own data; otherwise it is left allocated.
            if (owned) xmemhdl_Free_Handle(*handle);
            *handle = literal;
        } else {
            ok = false;
        }
    }
    // Each picture starts from a zeroed scratch area, and the last one leaves the canvas cleared.
    memset(scratch, 0, FILMCODEC_LITERAL_SCRATCH);
    return ok;
}

// The current canvas bitmap serves as the 64000-byte scratch and is left cleared.
void literal_images(RavikActor* actor)
{
    RavikBitmap* canvas = xcanvas_Get_Current_Canvas_Bitmap();
    // A canvas smaller than the scratch size cannot hold the decoded data, so the pictures are
    // then left as they are.
    if (!canvas || (int32_t)canvas->width * canvas->height < FILMCODEC_LITERAL_SCRATCH) return;
    uint8_t* scratch = xbm_Lock_Bitmap(canvas);
    if (!scratch) return;
    memset(scratch, 0, FILMCODEC_LITERAL_SCRATCH);
    bool owned = xactor_Is_Discard_Actor_Data(actor) != 0;
    if (actor->type == XACTOR_TYPE_DELT) {
        (void)literalize(&actor->data, owned, scratch);
    } else if (actor->type == XACTOR_TYPE_ANIM && actor->frame_array > 0) {
        int16_t* frames = (int16_t*)xmemhdl_Lock_Handle(actor->frame_array);
        int32_t count = frames ? (int32_t)(xmemhdl_Get_Handle_Size(actor->frame_array) / sizeof(int16_t)) : 0;
        // The smaller of the two counts is used, so neither the end of the handle array nor the
        // actor's own frame count is passed.
        if (count > actor->frame_count) count = actor->frame_count;
        for (int32_t i = 0; i < count; i++) {
            RavikHandle h = frames[i];
            bool ok = literalize(&h, owned, scratch);
            // Written back before the failure test; after a failure h still holds the old handle,
            // so the entry stays valid and the remaining frames are left untouched.
            frames[i] = (int16_t)h;
            if (!ok) break;
        }
        if (frames) xmemhdl_Unlock_Handle(actor->frame_array);
    }
    xbm_Unlock_Bitmap();
}

int16_t current_scene(void) { return shellext_Get_Cur_Scene(); }

// The exit for a row's next scene when the film is left: 7 becomes 8 unless the demo
// set with "lobo.rxa" is in use, and 910 takes the next queued cutscene.
int16_t resolve_exit(int16_t exit)
{
    if (exit == 7 && !s_lobo_found) exit = 8;
    if (exit == PLAY1_NEXT_QUEUED) exit = shipext_Next_Battle_Cutscene();
    return exit;
}

void close_resource(RavikResFile** r)
{
    if (*r) xres_Close_Resource(*r);
    *r = nullptr;
}

// ---- The film task ----

RavikTaskResult film_step(void* state)
{
    VekFilmState* s = (VekFilmState*)state;
    // The first step starts the film and the second finishes the task. If play1_Play1 returned
    // without pushing a view, the second step simply leads out, with the exit already set.
    if (s->started) return RAVIK_TASK_DONE;
    s->started = 1;
    (void)play1_Play1(s->head);
    return RAVIK_TASK_AGAIN;
}

void film_end(void* state)
{
    VekFilmState* s = (VekFilmState*)state;
    // Without a view, play1_Play1 has already released its files or never opened them, so there is
    // nothing to undo. The flag is cleared at the end, which makes another call do nothing.
    if (!s->view_pushed) return;
    if (VekMusicPolicy_UsesVek98() && VekPlay1_StopsWaveMusic(s->scene)) FrontendWaveStream_Shutdown();
    if (s->restore_period) xtimer_Set_Frame_Rate(20);
    // Both the task's own flag and the global one must be set, so the stream is unchained and its
    // buffers freed once.
    if (s->streaming && play1_is_streaming) {
        (void)xstream_Unchain_Current_Stream_File(0);
        play1_is_streaming = 0;
        free_stream_buffers();
    }
    xview_Clear_View_Update_Function();
    close_resource(&s->second);
    close_resource(&s->primary);
    VekSnapshotBuilder_SetActiveFilm("", "");
    if (s->surface == 1) (void)xsurface_Select_Surface_Set(0);
    // From here play1_end_View returns at once, should it still be called.
    play1_film = nullptr;
    s->view_pushed = 0;
}

const RavikTaskOps film_vtable = {film_step, film_end, nullptr, nullptr};

} // namespace

int16_t VekPlay1_FindRow(int16_t scene)
{
    ensure_table();
    for (int16_t i = 0; i <= PLAY1_ROWS; i++) {
        // The end mark is tested before the match, so asking for scene 0 gives -1 and not the
        // empty last row.
        if (play1_cur_scene[i] == 0) return -1;
        if (play1_cur_scene[i] == scene) return i;
    }
    return -1;
}

// Does its work once, until VekPlay1_Reset clears s_selected. An "astream" folder in either
// spelling means retail, and its absence means demo. The shipped names go in last, on top of
// whichever table was filled.
void VekPlay1_SelectDataSet(void)
{
    if (s_selected) return;
    s_selected = true;
    s_uses_demo_data = !(VekStorage_IsDirectory(VEK_STORAGE_FRONTEND, "astream") ||
                         VekStorage_IsDirectory(VEK_STORAGE_FRONTEND, "ASTREAM"));
    if (s_uses_demo_data) {
        fill_demo();
    } else {
        fill_retail();
    }
    ShippedNames names;
    read_shipped_names(&names);
    apply_shipped_names(names);
    VekDiagnostics_Log(2, "[PLAY1] data set = %s\n", s_uses_demo_data ? "demo" : "retail");
}

bool VekPlay1_UsesDemoData(void) { return s_uses_demo_data; }

void VekPlay1_Reset(void)
{
    s_selected = false;
    s_uses_demo_data = false;
    // Leaves rows 1, 2 and 43 to 48 without film names; the next VekPlay1_SelectDataSet reads them
    // again.
    fill_retail();
    play1_id = -1;
    play1_film = nullptr;
    use_chain_successful = false;
    play1_is_streaming = 0;
    free_stream_buffers();
    read_state = 0;
    stream_actor_frames_to_go = 0;
    s_stream_ended = false;
    s_lobo_found = false;
}

int16_t VekPlay1_FramePeriod(int16_t scene)
{
    if (in_list(kPeriod24, sizeof(kPeriod24) / sizeof(kPeriod24[0]), scene)) return 24;
    // 0 tells play1_Play1 to leave the timer as it is and restore nothing afterwards.
    if (in_list(kPeriod20, sizeof(kPeriod20) / sizeof(kPeriod20[0]), scene)) return 20;
    return 0;
}

const char* VekPlay1_WaveMusic(int16_t scene)
{
    for (const auto& w : kWaveMusic) {
        if (w.scene == scene) return w.file;
    }
    return nullptr;
}

bool VekPlay1_StopsWaveMusic(int16_t scene)
{
    return in_list(kWaveStops, sizeof(kWaveStops) / sizeof(kWaveStops[0]), scene);
}

// Only pushes the task; the film is opened later, in the task's first step. Returns null when the
// push fails.
void* VekFilm_Begin(VekShellHead* head)
{
    VekSnapshotBuilder_SetSceneKind(5);
    VekSnapshotBuilder_SetRedrawModel(1);
    VekFilmState* s = (VekFilmState*)ravik_task_push(&film_vtable);
    if (s) s->head = head;
    return s;
}

void VekFilm_RunView(RavikResFile* primary, RavikResFile* second, int scene, bool restore_period, bool streaming,
                     int surface)
{
    // The film task must still be on top here, so its state is filled in before the view is pushed
    // above it. From now on the task owns both resources, and film_end closes them.
    VekFilmState* s = (VekFilmState*)ravik_task_top();
    s->primary = primary;
    s->second = second;
    s->scene = (int16_t)scene;
    s->restore_period = restore_period ? 1 : 0;
    s->streaming = streaming ? 1 : 0;
    s->surface = surface;
    s->view_pushed = 1;
    (void)xviewadd_Push_Handle_View_Task();
}

// Returns 0 once the film's view is running; otherwise the exit scene. The callback reads play1_id
// and use_chain_successful, so both have to be set before the film is loaded.
int16_t play1_Play1(VekShellHead* head)
{
    VekPlay1_SelectDataSet();
    int16_t scene = current_scene();
    if (scene == 900) return xerror_Get_Ravik_Exit();
    int16_t row = VekPlay1_FindRow(scene);
    if (row < 0) {
        // A film scene the data set has no film for: back to the concourse.
        VekDiagnostics_Log(1, "[PLAY1] no film for scene %d\n", (int)scene);
        xerror_Set_Ravik_Exit(110);
        return 110;
    }
    int surface = 0;
    // The surface set is switched only for scenes 120 and 130 with this frontend. When the switch
    // fails, surface stays 0 and the film plays on the normal one.
    if (VekProfile_UsesVek98Frontend() && (scene == 120 || scene == 130) && xsurface_Select_Surface_Set(1)) {
        xview_Init_View(xview_Get_Current_View());
        surface = 1;
    }
    play1_id = row;
    s_lobo_found = false;
    // Only the row that leads to scene 7 needs the test, and only with demo data; in all other
    // cases the flag stays false and 7 is turned into 8.
    if (play1_next_scene[row] == 7 && s_uses_demo_data) {
        NimbraVfsFile* lobo = shellext_Open_Empire_File("lobo.rxa", "rb");
        s_lobo_found = lobo != nullptr;
        if (lobo) (void)VekStorage_Close(lobo);
    }

    RavikResFile* primary = shellext_Open_Empire_Resource(play1_resource_str[row]);
    RavikResFile* second = nullptr;
    RavikRect frame;
    xcanvas_Get_Drawing_Canvas_Bounds(&frame);
    char film_name[32];
    copy_name(film_name, sizeof(film_name), play1_film_str[row]);
    // These scenes have awards1.rxa or awards2.rxa as their own resource and need awards.rxa open
    // beside it.
    if (scene >= 258 && scene <= 263) {
        second = shellext_Open_Empire_Resource("awards.rxa");
    } else if (scene == 270) {
        shipext_Get_Launch_Name(film_name, sizeof(film_name));
        // The row's own file moves to second place, so that the launch resource becomes the
        // primary one. Both pointers are still closed at the end.
        second = primary;
        primary = shipext_Open_Launch_Resource();
    } else if (scene == 390) {
        int16_t medal = shipext_Get_Secret_Medal();
        // The row's film "secret" stays in use when the medal number is outside 1 to 12.
        if (medal >= 1 && medal <= 12) copy_name(film_name, sizeof(film_name), kSecretFilms[medal - 1]);
    } else if (scene == 420 && (shipext_Is_Mission_Disk1() || shipext_Is_Mission_Disk2())) {
        copy_name(film_name, sizeof(film_name), "secarm2f");
        // The file opened above is closed before its pointer is reused, then opened again as the
        // second resource. When both disks are present, disk 2 decides which file becomes primary.
        close_resource(&primary);
        primary = shellext_Open_Empire_Resource(shipext_Is_Mission_Disk2() ? "secarm2.rxa" : "secarm1.rxa");
        second = shellext_Open_Empire_Resource(play1_resource_str[row]);
    } else if (scene == 520 || scene == 581) {
        second = shellext_Open_Empire_Resource("bridge.rxa");
    } else if (scene == 580) {
        // Scene 580 is row 62 in both sets, so this opens the resource of row 51, scene2.rxa. The
        // test keeps the index from going below 0, but the offset relies on the row order.
        if (row >= 11) second = shellext_Open_Empire_Resource(play1_resource_str[row - 11]);
    } else if (scene == 590 || scene == 591 || scene == 730 || scene == 740) {
        second = shellext_Open_Empire_Resource("emperor.rxa");
    } else if (scene == 623) {
        second = shellext_Open_Empire_Resource("scene10.rxa");
    }
    int16_t period = VekPlay1_FramePeriod(scene);
    if (period) xtimer_Set_Frame_Rate(period);
    // Scene 740 itself sets 20, the value a restore would set, so it is left out.
    bool restore = period != 0 && scene != 740;

    char snapshot_resource[16];
    // Takes the part before the dot, at most 15 characters plus terminator: "logo.rxa" becomes
    // "logo".
    size_t cut = strcspn(play1_resource_str[row], ".");
    if (cut > 15) cut = 15;
    memcpy(snapshot_resource, play1_resource_str[row], cut);
    snapshot_resource[cut] = 0;
    VekSnapshotBuilder_SetActiveFilm(snapshot_resource, film_name);

    use_chain_successful = false;
    const char* stream = play1_stream_str[row];
    if (stream[0]) {
        const char* file = stream + (stream[0] == '\\' ? 1 : 0);
        // The file may already be chained by the film before it, so using it is tried first; if
        // that fails, it is chained and tried once more. A second failure still lets the film
        // play, without its stream actor.
        if (xstream_Use_Stream_File(0, file)) {
            use_chain_successful = true;
        } else {
            (void)xstream_Chain_Stream_File(0, file);
            use_chain_successful = xstream_Use_Stream_File(0, file) != 0;
        }
    }
    int16_t ahead = VekPlay1_FindRow(play1_next_scene[row]);
    // A next scene without a row, such as 910, falls back to row 0, which has no stream in either
    // set, so nothing is chained. Scene 30 leads to 40, so swarm.wrk is chained here while the
    // earlier film plays.
    if (ahead < 0) ahead = 0;
    if (play1_stream_str[ahead][0]) {
        const char* s = play1_stream_str[ahead];
        (void)xstream_Chain_Stream_File(0, s + (s[0] == '\\' ? 1 : 0));
    }
    VekDiagnostics_Log(2, "[PLAY1] scene=%d film='%s' resource='%s' stream='%s'\n", (int)row, film_name,
                       play1_resource_str[row], stream[0] ? stream : "(none)");

    // Cleared just before loading, because the callback sets it when it accepts a stream actor.
    play1_is_streaming = 0;
    play1_film = xfilm_Res_Callback_Film(film_name, &frame, 0, 0, 0, play1_film_Callback);
    if (!play1_film) {
        // Skipped to the next scene of its chain; nothing of the film stays set.
        if (play1_is_streaming) {
            play1_is_streaming = 0;
            free_stream_buffers();
        }
        close_resource(&second);
        close_resource(&primary);
        if (restore) xtimer_Set_Frame_Rate(20);
        if (surface) (void)xsurface_Select_Surface_Set(0);
        VekSnapshotBuilder_SetActiveFilm("", "");
        // A film that fails to load goes on to the row's next scene, not its skip scene, so the
        // chain continues.
        int16_t exit = resolve_exit(play1_next_scene[row]);
        VekDiagnostics_Log(1, "[PLAY1] film '%s' of scene %d cannot be loaded\n", film_name, (int)scene);
        xerror_Set_Ravik_Exit(exit);
        return exit;
    }
    const char* wave = VekPlay1_WaveMusic(scene);
    // Started only after the film has loaded, so a film that is passed over does not begin its
    // music.
    if (wave && VekMusicPolicy_UsesVek98()) (void)FrontendWaveStream_PlayWaveFile(wave, 0);
    xfilm_Set_Film_Def_Palette(play1_film, head ? head->palette : nullptr);
    xview_Set_View_Update_Function(play1_end_View);
    if (xcursor_Is_Cursor_Visible()) xcursor_Hide_Cursor();
    if (scene == 20 || scene == 25) {
        for (RavikPalette* p = xpal_Ask_Palette_List(); p; p = p->next) {
            if (p->cycle_count > 0) xpal_Start_Cycle(p);
        }
    }
    // Comes last because it hands everything opened above to the film task. The streaming flag is
    // passed as the callback left it during loading.
    VekFilm_RunView(primary, second, scene, restore, play1_is_streaming != 0, surface);
    return 0;
}

void play1_end_View(uint32_t frame_count)
{
    (void)frame_count;
    // Guards against an update with no film set, since both the row and the film are read below.
    if (play1_id < 0 || !play1_film) return;
    int16_t next = play1_next_scene[play1_id];
    int16_t skip = play1_skip_scene[play1_id];
    // Done before the check because that call takes the next scene as input. The queued cutscene
    // is fetched only after the check agrees to leave, so the queue does not move on at every
    // update.
    if (next == 7 && !s_lobo_found) next = 8;
    int16_t exit = 0;
    bool ended = play1_film->current_frame == play1_film->length;
    if (!shellext_Check_Scene_Exit(&exit, next, skip, ended ? 1 : 0)) return;
    if (exit == PLAY1_NEXT_QUEUED) exit = shipext_Next_Battle_Cutscene();
    xerror_Set_Ravik_Exit(exit);
}

// Prepares each actor as the film loads, choosing by scene and by the two user words. A result of
// 1 is the drop value, given to stream actors that cannot run and to surplus medal pictures;
// objects that are not actors return 0 untouched.
int16_t play1_film_Callback(RavikFilm* film, RavikFilmObject* object)
{
    if (!object || object->kind != RAVIK_FILM_KIND_ACTOR || !object->object) return 0;
    RavikActor* actor = (RavikActor*)object->object;
    (void)xfilm_Rewind_Actor_Film(film, object, xfilm_Object_Stream(object));
    if (actor->user_word2 == 25) literal_images(actor);
    int16_t scene = current_scene();
    if (actor->user_word1 == 15 && (scene == 130 || scene == 270)) {
        xactor_Set_Actor_Draw_Function(actor, deltadd_Draw_Delta_Add_Actor);
        xactor_Set_Actor_Color(actor, scene == 130 ? 112 : 160, actor->second_colour);
    }
    int16_t drop = 0;
    if (scene == 420) {
        if (actor->user_word1 == 0) return 0;
        if (actor->user_word1 == 1) {
            // This actor picks its picture by medal when its user function runs, so it is kept
            // whatever the medal is.
            xactor_Set_Actor_User_Function(actor, play1_user_Play_Arm);
        } else if (actor->user_word1 >= shipext_Get_Secret_Medal() - 1) {
            drop = 1;
        }
    }
    if (actor->user_word1 == 123) {
        // One stream actor per film; a second would share the first one's buffers.
        if (play1_id < 0 || !play1_stream_str[play1_id][0] || !use_chain_successful || play1_is_streaming) return 1;
        // Without buffers the actor is dropped and play1_is_streaming stays 0, so the rest of the
        // film still plays.
        if (!alloc_stream_buffers()) return 1;
        xactor_Set_Actor_Update_Function(actor, play1_Update_Stream_Actor);
        xactor_Set_Actor_Draw_Function(actor, play1_Draw_Stream_Actor);
        xactor_Set_Actor_ZPlane(actor, PLAY1_STREAM_Z);
        xpal_Set_Screen_RGB(0, 255, 0, 0, 0);
        xcanvas_Erase_Canvas();
        textext_Clear_Text_Bounds();
        // Set once the buffers exist, so a load that fails later knows it must free them. The two
        // lines below make the first update read a header.
        play1_is_streaming = 1;
        read_state = 0;
        s_stream_ended = false;
        return 0;
    }
    return drop;
}

// Decodes one frame per call and returns false at the end of the stream or on bad data. A stream
// of three frames gives true three times and false on the fourth call. The same buffer takes the
// header, each length and each frame in turn, so it must hold PLAY1_READ_BUFFER bytes.
bool VekPlay1_StreamFrame(VekStreamPlayback* p, VekStreamReader read, void* ctx, uint8_t* buffer, uint8_t* last,
                         uint8_t* current)
{
    if (p->read_state == 0) {
        if (read(ctx, buffer, PLAY1_STREAM_HEADER) < PLAY1_STREAM_HEADER) return false;
        // The frame count is little-endian in bytes 2 and 3: 2C 01 means 300. A count above 32767
        // turns negative and ends the stream at the test below.
        p->frames_to_go = (int16_t)(buffer[2] | (buffer[3] << 8));
        p->read_state = 1;
    }
    if (p->frames_to_go <= 0) return false;
    if (read(ctx, buffer, 4) < 4) return false;
    uint32_t length = (uint32_t)buffer[0] | ((uint32_t)buffer[1] << 8) | ((uint32_t)buffer[2] << 16) |
                      ((uint32_t)buffer[3] << 24);
    // The length is checked as an unsigned number before it is cast, so the read cannot be
    // negative or exceed the buffer. Zero length and a short read end the stream as well.
    if (length == 0 || length > PLAY1_READ_BUFFER || read(ctx, buffer, (int32_t)length) < (int32_t)length) return false;
    drawstrm_Convert_Frame_To_Palette(last, buffer, length, current);
    p->frames_to_go--;
    return true;
}

void play1_Update_Stream_Actor(RavikActor* actor)
{
    // No frame is consumed while the actor is hidden or the film fades, so the stream waits and
    // then carries on from the same place.
    if (!xactor_Is_Actor_Visible(actor) || !play1_is_streaming || s_stream_ended || xfilm_Is_Film_Fade()) return;
    uint8_t* buffer = (uint8_t*)xmemhdl_Lock_Handle(play1_read_buffer);
    // The shared state is copied in here and written back after the call, which keeps the decoder
    // free of globals.
    VekStreamPlayback p = {read_state, stream_actor_frames_to_go};
    bool more = buffer && VekPlay1_StreamFrame(&p, read_engine, nullptr, buffer, play1_last_frame.pixels,
                                               play1_current_frame.pixels);
    if (buffer) xmemhdl_Unlock_Handle(play1_read_buffer);
    read_state = p.read_state;
    stream_actor_frames_to_go = p.frames_to_go;
    // A buffer that cannot be locked also ends the stream.
    if (!more) end_stream(actor);
}

int16_t play1_Draw_Stream_Actor(RavikActor*, const RavikRect*, const RavikRect*, int16_t, int16_t,
                                int16_t flag)
{
    if (!flag || !play1_current_frame.pixels) return 0;
    (void)xcanvas_Copy_Bitmap_To_Canvas(&play1_current_frame, 0, 0);
    // The whole picture is replaced each time, so the dirty list is set to its maximum instead of
    // one actor's rectangle.
    xdirty_Max_Dirty_List();
    return 1;
}

void play1_user_Play_Arm(RavikActor* actor, int32_t frame_count)
{
    // The state is chosen once, at frame 0, and later frames leave it alone.
    if (frame_count != 0) return;
    int16_t medal = shipext_Get_Secret_Medal();
    // Medal 0 (none) shows the first picture rather than a frame before it.
    int16_t state = medal < 4 ? (int16_t)(medal > 0 ? medal - 1 : 0) : 2;
    xactor_Set_Actor_State(actor, state, 0);
}

VekPlay1Debug VekPlay1_Debug(void)
{
    VekPlay1Debug d;
    d.row = play1_id;
    d.film = play1_film;
    d.use_chain_successful = use_chain_successful;
    d.streaming = play1_is_streaming != 0;
    d.read_state = read_state;
    d.frames_to_go = stream_actor_frames_to_go;
    // A live pointer and not a copy: it is good only until the stream buffers are freed, and null
    // when there is no bitmap.
    d.current_frame = play1_current_frame.pixels;
    return d;
}
