/*
 * Builds resource containers and pilot files in memory, so that room tests can run on generated
 * data. Most functions follow one path: box() or frames() makes flat-coloured images, an
 * RxaBuilder stores them by type and name, a FilmBuilder places them by that same type and name,
 * and build() returns the finished bytes. An actor's name in the film therefore has to match the
 * name of its stored image. The `vek98` flag switches sizes, positions and some names between the
 * 320x200 and 640x480 editions. Calls share only constant tables, so they can be made in any order
 * and as often as needed.
 */
#include "game/frontend/support/room_data.h"

#include "game/frontend/pilot.h"
#include "ravik/support/classic_video.h"
#include "ravik/support/film_builder.h"
#include "ravik/support/rxa_builder.h"
#include "ravik/support/sprite_builders.h"
#include "game/render/vek_model_samples.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// A filled box of w x h pixels in one colour (colours as digit characters or letters).
std::vector<uint8_t> box(int16_t w, int16_t h, char colour)
{
    // DeltBuilder takes inclusive corners, hence the minus one: a 120 x 12 box spans 0, 0 to 119,
    // 11 and is made of 12 strings of 120 characters.
    std::vector<std::string> rows((size_t)h, std::string((size_t)w, colour));
    return DeltBuilder(0, 0, (int16_t)(w - 1), (int16_t)(h - 1)).picture(rows, true).build();
}

// The images differ only in colour, and the colours wrap around when `count` is larger than the
// string: "12" with six frames gives 1, 2, 1, 2, 1, 2. `colours` must not be empty, because its
// length is the divisor.
std::vector<uint8_t> frames(int count, int16_t w, int16_t h, const char* colours)
{
    std::vector<std::vector<uint8_t>> all;
    for (int i = 0; i < count; i++) all.push_back(box(w, h, colours[i % strlen(colours)]));
    return AnimBody(all);
}

// A stream with a single key at time 0 that shows the actor at a fixed place for the whole film.
FilmStream placed(int16_t x, int16_t y, int16_t word1 = 0, int16_t word2 = 0, int16_t z = 0)
{
    FilmStream s;
    s.at(0).visible(1).pos(x, y).zplane(z);
    // The user words are written as a pair and only when the first is non-zero, so a `word2`
    // passed with a `word1` of 0 is dropped. A pair such as 10, 0 is still written.
    if (word1) s.user1(word1).user2(word2);
    s.end();
    return s;
}

// The invisible counterpart of placed(). It writes neither a z plane nor user words, so an actor
// that starts hidden but needs those must build its own stream, as the helmet does in
// RoomData_Train.
FilmStream hidden(int16_t x, int16_t y)
{
    FilmStream s;
    s.at(0).visible(0).pos(x, y).end();
    return s;
}

} // namespace

std::vector<uint8_t> RoomData_MainMenu(bool vek98)
{
    // The name and position tables run in parallel: entry i of a position table belongs to entry i
    // of the same edition's name table, so reorder both together.
    static const char* k95[8] = {"m-hang-d", "m-door-1", "m-door-2", "m-door-3", "m-door-4", "m-door-5", "m-door-6", "m-door-7"};
    static const char* k98[8] = {"hr_mhngr", "hr_md3_1", "hr_md2_1", "hr_md1_2", "hr_md1_3", "hr_md1_1", "hr_md2_2", "hr_md2_3"};
    static const int16_t p95[8][2] = {{14, 28}, {190, 20}, {82, 64}, {220, 64}, {272, 68}, {0, 110}, {44, 96}, {130, 86}};
    static const int16_t p98[8][2] = {{19, 66}, {400, 40}, {172, 163}, {104, 237}, {266, 212}, {0, 268}, {433, 159}, {549, 168}};
    const char** names = vek98 ? k98 : k95;
    const int16_t(*pos)[2] = vek98 ? p98 : p95;
    int16_t w = vek98 ? 640 : 320, h = vek98 ? 480 : 200;
    RxaBuilder rxa;
    FilmBuilder film;
    film.length(2000);
    rxa.add("DELT", "backdrop", box(w, h, '1'));
    // The backdrop gets z plane 10 while the doors stay at 0. The other films that set z planes
    // also give their backdrop the largest value.
    film.object("DELT", "backdrop", 3, placed(0, 0, 0, 0, 10));
    // Only the 320x200 edition has this strip along the bottom; it covers x 100 to 219 and y 180
    // to 191.
    if (!vek98) {
        rxa.add("DELT", "main-1", box(120, 12, '7'));
        film.object("DELT", "main-1", 3, placed(100, 180));
    }
    for (int i = 0; i < 8; i++) {
        // Four frames and four colours, so each frame of a door can be told from the others by its
        // colour alone.
        rxa.add("ANIM", names[i], frames(4, 30, 20, "kmoq"));
        film.object("ANIM", names[i], 3, placed(pos[i][0], pos[i][1]));
    }
    // The title is stored but not placed in the film, so a room finds it only by asking the
    // container for it by name.
    rxa.add("DELT", "title", DeltBuilder(0, 0, 119, 11).picture(std::vector<std::string>(12, std::string(120, 'u')), true).build());
    rxa.add("FILM", vek98 ? "main_00" : "mainmenu", film.build());
    return rxa.build();
}

std::vector<uint8_t> RoomData_Register(bool vek98)
{
    int16_t w = vek98 ? 640 : 320, h = vek98 ? 480 : 200;
    RxaBuilder rxa;
    // Both films of the container have the same contents and differ only in name, so one lambda
    // builds them. It captures `rxa` by reference and adds the finished film to it.
    auto build_film = [&](const char* name) {
        FilmBuilder film;
        film.length(2000);
        // This object and the picture stored under the same name below depend on the same
        // condition; change one and the other has to follow.
        if (!vek98) film.object("DELT", "reg-bak1", 3, placed(0, 0));
        film.object("DELT", "reg-bak2", 3, placed(0, 0));
        film.object("ANIM", "reg-dora", 3, hidden(vek98 ? 486 : 240, vek98 ? 188 : 80));
        film.object("ANIM", "reg-trpa", 3, placed(vek98 ? 400 : 200, vek98 ? 100 : 40));
        // The 640x480 films place two buttons, although images for all three are stored in both
        // editions.
        int buttons = vek98 ? 2 : 3;
        for (int i = 0; i < buttons; i++) {
            std::string b = "reg-btn" + std::to_string(i);
            // Buttons stand 50 pixels apart: x is 75, 125 and 175 in the small edition, 170 and
            // 220 in the large one. The first user word is 10 for all of them and the second is
            // the button's index, which tells them apart.
            film.object("ANIM", b, 3, placed((int16_t)((vek98 ? 170 : 75) + 50 * i), vek98 ? 452 : 189, 10, (int16_t)i));
        }
        rxa.add("FILM", name, film.build());
    };
    if (!vek98) rxa.add("DELT", "reg-bak1", box(w, h, '3'));
    rxa.add("DELT", "reg-bak2", box(vek98 ? 200 : 100, vek98 ? 40 : 20, '4'));
    rxa.add("ANIM", "reg-dora", frames(4, vek98 ? 135 : 80, vek98 ? 168 : 70, "6789"));
    rxa.add("ANIM", "reg-trpa", frames(6, 30, 50, "abcdef"));
    for (int i = 0; i < 3; i++) rxa.add("ANIM", "reg-btn" + std::to_string(i), frames(6, 10, 8, "12"));
    // With a single colour to cycle through, both frames of this actor look the same.
    if (!vek98) rxa.add("ANIM", "symbols", frames(2, 8, 8, "9"));
    build_film("register");
    build_film("reg2");
    return rxa.build();
}

std::vector<uint8_t> RoomData_FilmView(int16_t length)
{
    RxaBuilder rxa;
    FilmBuilder film;
    film.length(length);
    // The object may be named before its picture is stored, since the film holds only the type and
    // name.
    film.object("DELT", "fv-back", 3, placed(0, 0, 0, 0, 10));
    rxa.add("DELT", "fv-back", box(320, 200, '2'));
    rxa.add("FILM", "filmview", film.build());
    return rxa.build();
}

std::vector<uint8_t> RoomData_PilotFile(uint8_t status, uint8_t rank, int32_t score)
{
    PilotRecord record;
    // Clearing the whole record first makes the fields not set below zero, so equal arguments give
    // equal bytes.
    memset(&record, 0, sizeof(record));
    record.status = status;
    record.rank = rank;
    record.score = score;
    // Level 2 in the training slots is also what a newly registered pilot has, so the record does
    // not start from plain zeros here.
    for (int i = 0; i < VEK_PILOT_CRAFT_SLOTS; i++) record.train_max_level[i] = 2;
    std::vector<uint8_t> bytes(VEK_PILOT_FILE_BYTES);
    // The file is the encoded record twice, at offsets 0 and 1928. With identical halves, a reader
    // gets the same pilot from the current record and from the backup.
    PilotRecord_encode(bytes.data(), &record);
    PilotRecord_encode(bytes.data() + VEK_PILOT_DISK_BYTES, &record);
    return bytes;
}

std::vector<uint8_t> RoomData_TourDesk(bool vek98)
{
    int16_t w = vek98 ? 640 : 320, h = vek98 ? 480 : 200;
    RxaBuilder rxa;
    FilmBuilder film;
    film.length(2000);
    rxa.add("DELT", "tdback", box(w, h, '5'));
    // The z planes form layers with a gap between them: backdrop 90, doors 60, desk 40 and buttons
    // 20. A new actor can be put between two layers without renumbering.
    film.object("DELT", "tdback", 3, placed(0, 0, 0, 0, 90));
    rxa.add("DELT", "toddesk", box(vek98 ? 300 : 150, vek98 ? 60 : 30, '8'));
    film.object("DELT", "toddesk", 3, placed(vek98 ? 170 : 85, vek98 ? 330 : 140, 0, 0, 40));
    // The editions spell the door names differently, so the name is chosen once and used for both
    // the image and the film object.
    const char* left = vek98 ? "lhdor" : "lhdoor";
    const char* right = vek98 ? "rhdor" : "rhdoor";
    rxa.add("ANIM", left, frames(5, vek98 ? 130 : 50, vek98 ? 150 : 66, "abcde"));
    film.object("ANIM", left, 3, placed(0, vek98 ? 232 : 94, 0, 0, 60));
    rxa.add("ANIM", right, frames(5, vek98 ? 80 : 30, vek98 ? 150 : 52, "fghij"));
    // The right door ends just short of the screen's right edge: 288 + 30 = 318 of 320, and 556 +
    // 80 = 636 of 640.
    film.object("ANIM", right, 3, placed(vek98 ? 556 : 288, vek98 ? 150 : 66, 0, 0, 60));
    // The large edition has two separate buttons of two images each; the small one has a single
    // button actor with three images.
    if (vek98) {
        rxa.add("ANIM", "upbutton", frames(2, 30, 30, "kl"));
        film.object("ANIM", "upbutton", 3, placed(307, 402, 0, 0, 20));
        rxa.add("ANIM", "dnbutton", frames(2, 30, 28, "mn"));
        film.object("ANIM", "dnbutton", 3, placed(307, 437, 0, 0, 20));
    } else {
        rxa.add("ANIM", "todbttn", frames(3, 48, 62, "klm"));
        film.object("ANIM", "todbttn", 3, placed(131, 133, 0, 0, 20));
    }
    rxa.add("DELT", "title", DeltBuilder(0, 0, 119, 11).picture(std::vector<std::string>(12, std::string(120, 'u')), true).build());
    rxa.add("FILM", "tourdesk", film.build());
    return rxa.build();
}

// `b` counts from 0, but the text group is numbered from 1: battle 0 gives the group "battle1"
// together with "galaxy0" and the missions "b0m0", "b0m1" and so on. `b` must not be negative,
// since it also picks the colour, and `rect` must not be null, since it becomes a std::string.
std::vector<uint8_t> RoomData_Battle(int32_t b, int32_t missions, const char* rect, int16_t w, int16_t h)
{
    std::string n = std::to_string(b);
    std::vector<std::string> names;
    // With `missions` at 0 the list stays empty but still takes its place as the fourth paragraph.
    for (int32_t m = 0; m < missions; m++) names.push_back("b" + n + "m" + std::to_string(m));
    std::vector<std::vector<std::string>> p = {
        {"Battle " + n, "Battle " + n + " won"},
        {"first line " + n, "second line " + n, "won line " + n, "after line " + n},
        {"galaxy" + n, "Galaxy " + n, rect},
        names,
    };
    static const char kColours[] = "pqrstvwxyz";
    RxaBuilder rxa;
    rxa.add("TEXT", "battle" + std::to_string(b + 1), TextResource(p));
    // Ten colours are available, so neighbouring battles differ, while battles 0 and 10 both get
    // 'p'.
    rxa.add("DELT", "galaxy" + n, box(w, h, kColours[b % 10]));
    return rxa.build();
}

std::vector<uint8_t> RoomData_Computer(bool vek98)
{
    // Entry i of the name table goes with entry i of `size` and `colour` below. Only three of the
    // five names differ between the editions.
    static const char* k95[5] = {"newtarm", "newtslev", "newtscrn", "computr", "medlbak"};
    static const char* k98[5] = {"arm", "sleeve", "newtscrn", "compface", "medlbak"};
    const char** delta = vek98 ? k98 : k95;
    int16_t s = vek98 ? 2 : 1;
    RxaBuilder rxa;
    // Sizes are for the 320x200 edition; the factor `s` doubles them for the other, so the 60 x 90
    // picture becomes 120 x 180.
    const int16_t size[5][2] = {{60, 90}, {40, 60}, {200, 120}, {30, 30}, {180, 110}};
    const char colour[5] = {'2', '3', '4', '6', '7'};
    for (int i = 0; i < 5; i++) rxa.add("DELT", delta[i], box((int16_t)(size[i][0] * s), (int16_t)(size[i][1] * s), colour[i]));
    rxa.add("ANIM", vek98 ? "buttons" : "button01", frames(4, (int16_t)(50 * s), (int16_t)(24 * s), "89ab"));
    rxa.add("ANIM", vek98 ? "compicon" : "compicns", frames(8, (int16_t)(28 * s), (int16_t)(40 * s), "cdefghij"));
    rxa.add("ANIM", "tattoo", frames(9, (int16_t)(10 * s), (int16_t)(10 * s), "klmnopqrs"));
    // The palettes have their own name tables: the large edition's picture is "compface", but the
    // palette is "computr" in both editions.
    static const char* p95[4] = {"newtarm", "newtscrn", "computr", "medlbak"};
    static const char* p98[4] = {"arm", "newtscrn", "computr", "medlbak"};
    for (int i = 0; i < 4; i++) {
        // A palette starts with its first and last colour index, both inclusive. The four ranges
        // follow one another without overlap: 32 to 47, 48 to 63, 64 to 79 and 80 to 95. The 16
        // colours pushed by the loop must match the range's length.
        std::vector<uint8_t> pal = {uint8_t(32 + 16 * i), uint8_t(47 + 16 * i)};
        for (int k = 0; k < 16; k++) {
            // The values stay within a byte: the first component reaches 40 + 12 * 15 = 220, the
            // second goes down to 170 and the third up to 180.
            pal.push_back(uint8_t(40 + 12 * k));
            pal.push_back(uint8_t(200 - 10 * i));
            pal.push_back(uint8_t(60 + 40 * i));
        }
        // The closing zero means no colour cycles, as in standard_palette().
        pal.push_back(0);
        rxa.add("PLTT", (vek98 ? p98 : p95)[i], pal);
    }
    return rxa.build();
}

std::vector<uint8_t> RoomData_Awards(bool vek98)
{
    // "trnships" is both a DELT and an ANIM here, which works because entries are told apart by
    // type as well as name. The palette is spelled "trnshps".
    static const char* kDelta[6] = {"starsbak", "mdl-bak1", "mdl-bak2", "ani1-sta", "trnships", "raptrhed"};
    static const char* kAnim[8] = {"trnships", "medls-a", "strsnbrs", "sunrisea", "aniplnts", "star-1", "star-2", "coins"};
    static const char* kPal[4] = {"trnshps", "medlbak", "brnzpal", "slvrpal"};
    int16_t s = vek98 ? 2 : 1;
    RxaBuilder rxa;
    for (int i = 0; i < 6; i++) rxa.add("DELT", kDelta[i], box((int16_t)(20 * s), (int16_t)(20 * s), char('a' + i)));
    // Twenty frames share seven colours, so frames 0, 7 and 14 look alike; a test cannot tell
    // those apart by colour.
    for (int i = 0; i < 8; i++) rxa.add("ANIM", kAnim[i], frames(20, (int16_t)(16 * s), (int16_t)(16 * s), "tuvwxyz"));
    for (int i = 0; i < 4; i++) {
        // Eight colours per palette in adjoining ranges, from 100 to 107 for the first up to 124
        // to 131 for the last.
        std::vector<uint8_t> pal = {uint8_t(100 + 8 * i), uint8_t(107 + 8 * i)};
        for (int k = 0; k < 8; k++) {
            pal.push_back(uint8_t(30 * k));
            pal.push_back(uint8_t(50 + 20 * i));
            pal.push_back(uint8_t(250 - 30 * k));
        }
        pal.push_back(0);
        rxa.add("PLTT", kPal[i], pal);
    }
    return rxa.build();
}

ClassicVideoOptions RoomData_RigOptions(bool vek98)
{
    // The 320x200 edition uses the options' defaults unchanged; the large one sets mode, canvas
    // size and the extra surface set together.
    ClassicVideoOptions o;
    if (vek98) {
        o.video_mode = 257;
        o.canvas_width = 640;
        o.canvas_height = 480;
        o.with_vga_set = true;
    }
    return o;
}

std::vector<uint8_t> RoomData_Train(bool vek98)
{
    int16_t w = vek98 ? 640 : 320, h = vek98 ? 480 : 200;
    // `k` doubles sizes and those positions that simply scale. Positions that do not scale evenly
    // are written out per edition, such as the button at 206, 184 or 212, 455.
    int16_t k = vek98 ? 2 : 1;
    RxaBuilder rxa;
    FilmBuilder film;
    film.length(30);
    rxa.add("DELT", "trback", box(w, h, '4'));
    film.object("DELT", "trback", 3, placed(0, 0, 20, 0, 90));
    rxa.add("ANIM", "helmet", frames(4, (int16_t)(60 * k), (int16_t)(40 * k), "abcd"));
    // The helmet starts hidden but carries a z plane and user words, a combination neither
    // placed() nor hidden() can give, so its stream is written by hand.
    FilmStream helmet_at;
    helmet_at.at(0).visible(0).pos((int16_t)(120 * k), (int16_t)(60 * k)).zplane(5).user1(12).user2(0);
    helmet_at.end();
    film.object("ANIM", "helmet", 3, helmet_at);
    rxa.add("ANIM", "hbutton", frames(4, (int16_t)(30 * k), (int16_t)(16 * k), "efgh"));
    film.object("ANIM", "hbutton", 3, placed(vek98 ? 212 : 206, vek98 ? 455 : 184, 5, 0, 20));
    rxa.add("ANIM", "door", frames(2, (int16_t)(30 * k), (int16_t)(19 * k), "ij"));
    // The button and the door share the first user word 5 and differ in the second: here the
    // button has 0 and the door 1. RoomData_Combat has them the other way round.
    film.object("ANIM", "door", 3, placed(vek98 ? 453 : 49, vek98 ? 325 : 181, 5, 1, 20));
    rxa.add("DELT", "help", box((int16_t)(100 * k), (int16_t)(10 * k), '7'));
    film.object("DELT", "help", 3, placed((int16_t)(10 * k), (int16_t)(120 * k), 1, 0, 10));
    rxa.add("ANIM", "arrow", frames(8, (int16_t)(26 * k), (int16_t)(16 * k), "klmnopqr"));
    film.object("ANIM", "arrow", 3, hidden(vek98 ? 377 : 188, vek98 ? 336 : 138));
    rxa.add("ANIM", "light", frames(3, (int16_t)(8 * k), (int16_t)(8 * k), "stu"));
    film.object("ANIM", "light", 3, placed((int16_t)(290 * k), (int16_t)(20 * k), 16, 0, 30));
    rxa.add("FILM", vek98 ? "train640" : "train", film.build());
    return rxa.build();
}

namespace {

// The training course flight "trnfly1": 40 frames, the course turning in front of a
// level camera.
void add_training_matrix(RxaBuilder& rxa)
{
    std::vector<uint8_t> m;
    auto put = [&](int16_t v) { RxaPutLe16(m, (uint16_t)v); };
    // The flight's three leading words; the first is the frame count and must equal the loop's
    // limit below.
    put(40), put(0), put(1);
    // Each frame is 18 words: six here, nine for the rotation and three for the position. The
    // whole flight takes 6 + 40 * 36 = 1446 bytes.
    for (int f = 0; f < 40; f++) {
        put(0), put(0), put(0), put(0), put(0x4000), put(0);
        // Straight-line steps take the place of a cosine and a sine. At the last frame, 39, they
        // are 31207 and 23400, so both still fit in int16_t; more frames or larger steps could
        // overflow.
        int16_t c = (int16_t)(32767 - f * 40), s = (int16_t)(f * 600);
        // The rows are (c, s, 0), (-s, c, 0) and (0, 0, 32767), a turn about the third axis. Frame
        // 0 has 32767 on the diagonal and zeros elsewhere, which is no turn at all.
        put(c), put(s), put(0), put((int16_t)-s), put(c), put(0), put(0), put(0), put(32767);
        put(0), put(700), put(0);
    }
    rxa.add("MTRX", "trnfly1", m);
}

// The four combat flights "cmbtfly1" to "cmbtfly4".
void add_combat_matrices(RxaBuilder& rxa)
{
    for (int n = 1; n <= 4; n++) {
        // A new vector for each flight; sharing one would put the earlier flights' words in front
        // of the later ones.
        std::vector<uint8_t> m;
        auto put = [&](int16_t v) { RxaPutLe16(m, (uint16_t)v); };
        put(20), put(0), put(1);
        for (int f = 0; f < 20; f++) {
            put(0), put(0), put(0), put(0), put(0x4000), put(0);
            // The same diagonal in all frames: these flights move without turning.
            put(32767), put(0), put(0), put(0), put(32767), put(0), put(0), put(0), put(32767);
            // Only the first coordinate changes within a flight, by 6 per frame: flight 1 goes
            // from -40 to 74 and flight 4 from -160 to -46. The third is 20 times the flight's
            // number, so the four paths stay apart.
            put((int16_t)(6 * f - 40 * n)), put(800), put((int16_t)(20 * n));
        }
        rxa.add("MTRX", "cmbtfly" + std::to_string(n), m);
    }
}

} // namespace

std::vector<uint8_t> RoomData_Matrix(void)
{
    RxaBuilder rxa;
    add_training_matrix(rxa);
    return rxa.build();
}

// Uses the same two helpers as the single containers, so the flights are identical whichever
// container a test loads.
std::vector<uint8_t> RoomData_Matrices(void)
{
    RxaBuilder rxa;
    add_training_matrix(rxa);
    add_combat_matrices(rxa);
    return rxa.build();
}

std::vector<uint8_t> RoomData_Species(const char* name) { return RxaBuilder().add("SHIP", name, RoomData_CubeShape()).build(); }

std::vector<uint8_t> RoomData_CubeShape(void)
{
    VekSampleShip s;
    VekSampleTree tree;
    // The largest int32_t, used for the tree and for the component's only level, so no distance
    // lies beyond them.
    tree.distance = 0x7FFFFFFF;
    tree.nodes = {{{0, 0, 0}, {0, 0, 0}, -1, 0}};
    s.trees.push_back(tree);
    VekSampleComponent c;
    c.kind = 2;
    c.levels = {{0x7FFFFFFF, vekmodel_sample("cube")}};
    s.components.push_back(c);
    std::vector<uint8_t> shape = vekmodel_ship(s);
    // Bytes 0 and 1 receive the shape's full length, low byte first, so this must come after
    // vekmodel_ship() has produced all the bytes. The two bytes can express lengths up to 65535.
    shape[0] = (uint8_t)shape.size(), shape[1] = (uint8_t)(shape.size() >> 8);
    // The size word at offset 12 is low byte first as well: 470 is 0x01D6, stored as 0xD6, 0x01.
    shape[12] = (uint8_t)(470 & 0xFF), shape[13] = (uint8_t)(470 >> 8);
    return shape;
}

std::vector<uint8_t> RoomData_Blueprint(bool vek98)
{
    int16_t w = vek98 ? 640 : 320, h = vek98 ? 480 : 200;
    int16_t k = vek98 ? 2 : 1;
    RxaBuilder rxa;
    FilmBuilder film;
    film.length(30);
    rxa.add("DELT", "bpback", box(w, h, '6'));
    film.object("DELT", "bpback", 3, placed(0, 0, 20, 0, 90));
    rxa.add("DELT", "doorback", box((int16_t)(80 * k), (int16_t)(86 * k), '2'));
    film.object("DELT", "doorback", 3, placed(0, (int16_t)(30 * k), 10, 0, 60));
    rxa.add("ANIM", "door", frames(3, (int16_t)(80 * k), (int16_t)(86 * k), "abc"));
    // The door has the same size and place as its back, on z plane 50 instead of 60, so the two
    // overlap exactly.
    film.object("ANIM", "door", 3, placed(0, (int16_t)(30 * k), 15, 0, 50));
    rxa.add("DELT", "title", box((int16_t)(80 * k), (int16_t)(10 * k), '9'));
    film.object("DELT", "title", 3, placed(0, (int16_t)(10 * k), 25, 0, 40));
    rxa.add("ANIM", "arrow", frames(4, (int16_t)(30 * k), (int16_t)(14 * k), "defg"));
    film.object("ANIM", "arrow", 3, placed((int16_t)(62 * k), (int16_t)(150 * k), 3, 0, 30));
    // Eleven images and eleven colours, so no two projector images look alike. Adding an image
    // needs another letter, or the last one repeats the first.
    rxa.add("ANIM", "project", frames(11, (int16_t)(40 * k), (int16_t)(20 * k), "hijklmnopqr"));
    film.object("ANIM", "project", 3, placed((int16_t)(10 * k), (int16_t)(150 * k), 5, 0, 30));
    rxa.add("FILM", "blueprnt", film.build());
    return rxa.build();
}

std::vector<uint8_t> RoomData_Craft(void)
{
    // The text lists name the shapes in small letters ("c0", "b0"), while the SHIP entries below
    // use capitals. No shape is stored for "t0".
    RxaBuilder rxa = RxaBuilder().add("TEXT", "ship1",
                                      TextResource({{"Craft 0"},
                                                    {"ship1.rxa", "t0", "1 2 3"},
                                                    {"ship1.rxa", "c0", "4 5 6"},
                                                    {"ship1.rxa", "b0", "blue line 0", "blue line 1"},
                                                    {"launch0", "arm0"},
                                                    {"cm0"},
                                                    {"text of cm0"}}));
    return rxa.add("SHIP", "B0", RoomData_CubeShape()).add("SHIP", "C0", RoomData_CubeShape()).build();
}

std::vector<uint8_t> RoomData_Combat(bool vek98)
{
    int16_t w = vek98 ? 640 : 320, h = vek98 ? 480 : 200;
    int16_t k = vek98 ? 2 : 1;
    RxaBuilder rxa;
    FilmBuilder film;
    film.length(30);
    rxa.add("DELT", "cbback", box(w, h, '3'));
    film.object("DELT", "cbback", 3, placed(0, 0, 20, 0, 90));
    // The same hand-written stream as in RoomData_Train: hidden, yet with a z plane and user
    // words.
    FilmStream helmet_at;
    helmet_at.at(0).visible(0).pos((int16_t)(120 * k), (int16_t)(60 * k)).zplane(5).user1(12).user2(0);
    helmet_at.end();
    rxa.add("ANIM", "helmet", frames(4, (int16_t)(60 * k), (int16_t)(40 * k), "abcd"));
    film.object("ANIM", "helmet", 3, helmet_at);
    rxa.add("ANIM", "door", frames(2, (int16_t)(28 * k), (int16_t)(24 * k), "ij"));
    // Here the door has the second user word 0 and the button 1, the reverse of RoomData_Train.
    // Copying lines between the two rooms would swap them.
    film.object("ANIM", "door", 3, placed(vek98 ? 0 : 10, vek98 ? 406 : 176, 5, 0, 20));
    rxa.add("ANIM", "hbutton", frames(4, (int16_t)(26 * k), (int16_t)(16 * k), "efgh"));
    film.object("ANIM", "hbutton", 3, placed(vek98 ? 514 : 254, vek98 ? 337 : 142, 5, 1, 20));
    rxa.add("DELT", "help", box((int16_t)(100 * k), (int16_t)(10 * k), '7'));
    film.object("DELT", "help", 3, placed((int16_t)(160 * k), (int16_t)(180 * k), 1, 0, 10));
    rxa.add("ANIM", "light", frames(3, (int16_t)(8 * k), (int16_t)(8 * k), "stu"));
    film.object("ANIM", "light", 3, placed((int16_t)(300 * k), (int16_t)(20 * k), 10, 0, 30));
    // Unlike the training film, this one has the same name in both editions.
    rxa.add("FILM", "combat", film.build());
    return rxa.build();
}

std::vector<uint8_t> RoomData_CombatMatrix(void)
{
    RxaBuilder rxa;
    add_combat_matrices(rxa);
    return rxa.build();
}

// ---- The frontend's common containers ----

namespace {

std::vector<uint8_t> standard_palette(void)
{
    // The range 0 to 255 is followed by 256 triples and the closing zero, 771 bytes in all.
    std::vector<uint8_t> p = {0, 255};
    for (int i = 0; i < 256; i++) {
        // Each component is a six-bit value times 4, so at most 252. All three repeat every 64
        // entries: indices 1 and 65 are both 4, 12, 248. Tests that compare colours should keep in
        // mind that only 64 differ.
        p.push_back(uint8_t((i % 64) * 4));
        p.push_back(uint8_t(((i * 3) % 64) * 4));
        p.push_back(uint8_t(((255 - i) % 64) * 4));
    }
    p.push_back(0);  // no colour cycles
    return p;
}

// Every character is the same hollow box, four pixels wide, so text has a predictable width but
// cannot be read. `height` must be at least 1, because the first and last rows are overwritten.
std::vector<uint8_t> small_font(int16_t height)
{
    FontBuilder font(' ', 8, height);
    for (int c = ' '; c <= 'z'; c++) {
        std::vector<std::string> rows((size_t)height, "#..#");
        rows.front() = rows.back() = "####";
        font.glyph(4, rows);
    }
    return font.build();
}

// Glyphs of 5 x 7 for ' ' to 'z', a row a number whose bit 4 is the left column.
const uint8_t kGlyphs5x7[91][7] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04},  // space !
    {0x0A, 0x0A, 0x0A, 0x00, 0x00, 0x00, 0x00}, {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A},  // " #
    {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04}, {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03},  // $ %
    {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D}, {0x0C, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00},  // & '
    {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}, {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08},  // ( )
    {0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00}, {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00},  // * +
    {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}, {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00},  // , -
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}, {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00},  // . /
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 0 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},  // 2 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // 4 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 6 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // 8 9
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}, {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x04, 0x08},  // : ;
    {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}, {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00},  // < =
    {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}, {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04},  // > ?
    {0x0E, 0x11, 0x01, 0x0D, 0x15, 0x15, 0x0E}, {0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11},  // @ A
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}, {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E},  // B C
    {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F},  // D E
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}, {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F},  // F G
    {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},  // H I
    {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}, {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11},  // J K
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}, {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11},  // L M
    {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}, {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // N O
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}, {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D},  // P Q
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}, {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E},  // R S
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // T U
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}, {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A},  // V W
    {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}, {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04},  // X Y
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}, {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E},  // Z [
    {0x00, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00}, {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E},  // \ ]
    {0x04, 0x0A, 0x11, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F},  // ^ _
    {0x08, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F},  // ` a
    {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1E}, {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E},  // b c
    {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F}, {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E},  // d e
    {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}, {0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x0E},  // f g
    {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11}, {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E},  // h i
    {0x02, 0x00, 0x06, 0x02, 0x02, 0x12, 0x0C}, {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12},  // j k
    {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11},  // l m
    {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}, {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E},  // n o
    {0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10}, {0x00, 0x00, 0x0D, 0x13, 0x0F, 0x01, 0x01},  // p q
    {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}, {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E},  // r s
    {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06}, {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D},  // t u
    {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04}, {0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0A},  // v w
    {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}, {0x00, 0x00, 0x11, 0x11, 0x0F, 0x01, 0x0E},  // x y
    {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F},                                              // z
};

// Glyphs of 3 x 5 for ' ' to '`' (small letters take the capitals'), bit 2 the left
// column.
const uint8_t kGlyphs3x5[65][5] = {
    {0, 0, 0, 0, 0}, {2, 2, 2, 0, 2}, {5, 5, 0, 0, 0}, {5, 7, 5, 7, 5}, {3, 6, 2, 3, 6},  // space ! " # $
    {5, 1, 2, 4, 5}, {2, 5, 2, 5, 3}, {2, 2, 0, 0, 0}, {1, 2, 2, 2, 1}, {4, 2, 2, 2, 4},  // % & ' ( )
    {0, 5, 2, 5, 0}, {0, 2, 7, 2, 0}, {0, 0, 0, 2, 4}, {0, 0, 7, 0, 0}, {0, 0, 0, 0, 2},  // * + , - .
    {1, 1, 2, 4, 4}, {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},  // / 0 1 2 3
    {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7},  // 4 5 6 7 8
    {7, 5, 7, 1, 7}, {0, 2, 0, 2, 0}, {0, 2, 0, 2, 4}, {1, 2, 4, 2, 1}, {0, 7, 0, 7, 0},  // 9 : ; < =
    {4, 2, 1, 2, 4}, {7, 1, 2, 0, 2}, {7, 5, 7, 4, 7}, {2, 5, 7, 5, 5}, {6, 5, 6, 5, 6},  // > ? @ A B
    {3, 4, 4, 4, 3}, {6, 5, 5, 5, 6}, {7, 4, 6, 4, 7}, {7, 4, 6, 4, 4}, {3, 4, 5, 5, 3},  // C D E F G
    {5, 5, 7, 5, 5}, {7, 2, 2, 2, 7}, {1, 1, 1, 5, 2}, {5, 5, 6, 5, 5}, {4, 4, 4, 4, 7},  // H I J K L
    {5, 7, 7, 5, 5}, {6, 5, 5, 5, 5}, {2, 5, 5, 5, 2}, {6, 5, 6, 4, 4}, {2, 5, 5, 6, 3},  // M N O P Q
    {6, 5, 6, 5, 5}, {3, 4, 2, 1, 6}, {7, 2, 2, 2, 2}, {5, 5, 5, 5, 7}, {5, 5, 5, 5, 2},  // R S T U V
    {5, 5, 7, 7, 5}, {5, 5, 2, 5, 5}, {5, 5, 2, 2, 2}, {7, 1, 2, 4, 7}, {6, 4, 4, 4, 6},  // W X Y Z [
    {4, 4, 2, 1, 1}, {3, 1, 1, 1, 3}, {2, 5, 0, 0, 0}, {0, 0, 0, 0, 7}, {4, 2, 0, 0, 0},  // \ ] ^ _ `
};

} // namespace

std::vector<uint8_t> RoomData_LetteredFont(int16_t height)
{
    // The height alone selects the shape: 6 gives 3 x 5 glyphs, 8 and 12 give 5 x 7, and 18 gives
    // 5 x 7 doubled to 10 x 14.
    const bool small = height < 8;
    const int scale = height >= 14 ? 2 : 1;
    const int columns = small ? 3 : 5, rows = small ? 5 : 7;
    // The cell width is rounded up to a multiple of 8: 3 and 5 columns give 8, and 10 doubled
    // columns give 16.
    FontBuilder font(' ', int16_t(8 * ((columns * scale + 7) / 8)), height);
    for (int c = ' '; c <= 'z'; c++) {
        // The small table ends at '`', so small letters are redirected to capitals: 'a' becomes 0
        // + 65 - 32 = 33, the entry of 'A'. The large table covers ' ' to 'z' and needs only the
        // offset from the space.
        const int g = small && c >= 'a' ? c - 'a' + 'A' - ' ' : c - ' ';
        const uint8_t* ink = small ? kGlyphs3x5[g] : kGlyphs5x7[g];
        // The glyph's inked columns from the left; a space is a narrow blank.
        int first = columns, last = -1;
        // Starting with `first` past the right end and `last` before the left one lets the first
        // inked pixel set both. For '!' in 5 x 7 only bit 2 is set, so both become 2 and the glyph
        // is one column wide.
        for (int r = 0; r < rows; r++)
            for (int x = 0; x < columns; x++)
                if (ink[r] & (1 << (columns - 1 - x))) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        // Only the space has no ink. Without this case its width would come out negative; it gets
        // two columns in the small shape and three in the large one, six pixels when doubled.
        if (last < 0) {
            first = 0;
            last = small ? 1 : 2;
        }
        std::vector<std::string> lines((size_t)height);
        // Rows below the glyph stay empty strings, four of them at height 18. The second limit
        // keeps the loop inside `lines` when the font is lower than the glyph.
        for (int r = 0; r < rows * scale && r < height; r++) {
            std::string& line = lines[(size_t)r];
            for (int x = first; x <= last; x++) {
                // Dividing the row by `scale` repeats each row, and appending `scale` characters
                // repeats each column, so one source pixel becomes a 2 x 2 block when doubled.
                const bool on = (ink[r / scale] & (1 << (columns - 1 - x))) != 0;
                line.append((size_t)scale, on ? '#' : '.');
            }
        }
        font.glyph(uint8_t((last - first + 1) * scale), lines);
    }
    return font.build();
}

std::vector<uint8_t> RoomData_Empire(bool vek98, bool lettered)
{
    std::vector<uint8_t> arrow = DeltBuilder(0, 0, 3, 3).picture({"9...", "99..", "999.", "9999"}, false).build();
    // Both font makers take just the height, so the edition's set of fonts is the same whether or
    // not `lettered` is given.
    const auto font = [&](int16_t height) { return lettered ? RoomData_LetteredFont(height) : small_font(height); };
    RxaBuilder rxa;
    rxa.add("PLTT", "standard", standard_palette())
        .add("ANIM", "icons", AnimBody({arrow, arrow}))
        .add("ANIM", "cursors", AnimBody({arrow}))
        .add("FONT", "font8", font(8))
        .add("FONT", "font6", font(6));
    // The two larger fonts exist only in the 640x480 edition; the small one has just heights 8 and
    // 6.
    if (vek98) rxa.add("FONT", "font18", font(18)).add("FONT", "font12", font(12));
    return rxa.build();
}

std::vector<uint8_t> RoomData_Texts(const std::vector<std::string>& course,
                                    const std::vector<std::vector<std::string>>& credits)
{
    std::vector<std::string> texts;
    // Each text carries its own index, so a label seen on screen tells which entry the room looked
    // up.
    for (int n = 0; n < 267; n++) texts.push_back(std::string("T").append(std::to_string(n)));
    // Must follow the loop, which has already written "T262" into this place.
    texts[262] = "T262-a-longer-label";
    std::vector<std::vector<std::string>> paragraphs = {texts};
    // Paragraphs 1 and 2 (captions, craft texts) stay empty in front of the course lines.
    if (!course.empty()) paragraphs.insert(paragraphs.end(), {{}, {}, course});
    RxaBuilder rxa;
    rxa.add("TEXT", "vektext0", TextResource(paragraphs));
    // The credits are a separate text group, so without them the container holds only "vektext0".
    if (!credits.empty()) rxa.add("TEXT", "credits", TextResource(credits));
    return rxa.build();
}

std::vector<uint8_t> RoomData_Voice(void)
{
    // The header, then a sound block of type 9 (52 bytes: 11051 Hz, 8 bits, mono, PCM).
    std::vector<uint8_t> voc = {'C', 'r', 'e', 'a', 't', 'i', 'v', 'e', ' ', 'V', 'o', 'i', 'c', 'e', ' ', 'F', 'i',
                                'l', 'e', 0x1a, 26, 0, 0x14, 0x01, 0x1f, 0x11,
                                9, 52, 0, 0, 0x11, 0x2b, 0, 0, 8, 1, 0, 0, 0, 0, 0, 0};
    // The block's length of 52 counts 12 bytes of format fields and these 40 samples, so a change
    // to the count must also change the length byte. The rate bytes 0x11, 0x2b are 0x2B11, or
    // 11025.
    for (int i = 0; i < 40; i++) voc.push_back((uint8_t)(100 + i));
    voc.push_back(0);
    return voc;
}

std::vector<uint8_t> RoomData_RoomSound(void)
{
    // The header: size 26, version 1.10 and its check word (~0x010A + 0x1234).
    // Then sound data: 42 bytes, time constant 0xA5 (256 - 1000000 / 11025), 8-bit PCM.
    std::vector<uint8_t> voc = {'C', 'r', 'e', 'a', 't', 'i', 'v', 'e', ' ', 'V', 'o', 'i', 'c', 'e', ' ', 'F', 'i',
                                'l', 'e', 0x1a, 26, 0, 0x0a, 0x01, 0x29, 0x11,
                                1, 42, 0, 0, 0xa5, 0};
    // The block length of 42 is the time constant, the codec byte and these 40 samples. The
    // samples rise from 100 to 139, crossing 128, the middle of unsigned 8-bit sound.
    for (int i = 0; i < 40; i++) voc.push_back((uint8_t)(100 + i));
    voc.push_back(0);
    return voc;
}

std::vector<uint8_t> RoomData_Sounds(bool playable)
{
    // The names are stored whether or not `playable` is set, so lookups succeed either way and
    // only the contents differ.
    RxaBuilder sfx;
    for (const char* n : {"door-1", "door-1a", "door-1b", "door-1c", "dr-cls-1", "guncock", "log-on-c", "visor-1b",
                          "button-1", "button-2", "target-4", "target-5", "door-6", "vis-clk2", "text-5", "door-5",
                          "cannon-1"})
        sfx.add("VOIC", n, playable ? RoomData_RoomSound() : std::vector<uint8_t>(16, 3));
    return sfx.build();
}

std::vector<uint8_t> RoomData_Speech(bool playable)
{
    // The filler byte is 4 here and 3 in RoomData_Sounds, so the two kinds of filler entry can be
    // told apart.
    return RxaBuilder().add("VOIC", "reg1", playable ? RoomData_RoomSound() : std::vector<uint8_t>(16, 4)).build();
}
