/*
 * Builds small containers, stream files and text in memory and writes them under two root folders.
 * OpeningData_Write goes through the film table, the streams, the title, the logo scene and the
 * credits in turn, taking the bytes of each from the small builders above it. All content is
 * computed from indices and arguments, so equal arguments give equal bytes. A failed write does
 * not stop the later ones; it only turns the result false.
 */
#include "game/frontend/support/opening_data.h"

#include "ravik/support/film_builder.h"
#include "ravik/support/rxa_builder.h"
#include "ravik/support/sprite_builders.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// One "key = value" per line. The comments, one on its own line and one behind a value, are part
// of the data, so the reader of this file meets both forms.
const char* const kOpeningFilmNames = "# synthetic names\n"
                                      "logo2_film = logo2_f\n"
                                      "logo2_resource = logo2.rxa\n"
                                      "opening_film = opening  # the capital ship\n"
                                      "opening_resource = opening.rxa\n"
                                      "landing_film = land_f\n";

namespace {

// The builder takes inclusive corners, hence the -1: x 60 with w 200 ends at column 259. Rows are
// given in absolute positions too, not relative to the block.
std::vector<uint8_t> block_at(int16_t x, int16_t y, int16_t w, int16_t h, uint8_t colour)
{
    DeltBuilder d(x, y, int16_t(x + w - 1), int16_t(y + h - 1));
    for (int16_t r = 0; r < h; r++) d.row(x, int16_t(y + r), std::vector<uint8_t>((size_t)w, colour));
    return d.build();
}

// A palette over all 256 entries with 6-bit components; no colour cycles.
std::vector<uint8_t> palette(int shift)
{
    // First and last entry come first, then 768 component bytes and a closing 0. The % 64 keeps
    // each component in 0..63; with shift 3, entry 0 is 15, 9, 21.
    std::vector<uint8_t> p = {0, 255};
    for (int i = 0; i < 256; i++) {
        p.push_back(uint8_t(((i + shift) * 5) % 64));
        p.push_back(uint8_t(((i + shift) * 3) % 64));
        p.push_back(uint8_t(((i + shift) * 7) % 64));
    }
    p.push_back(0);
    return p;
}

// All glyphs from space to 'z' share one shape, two bars closed by a solid first and last row;
// only the space is blank. Characters past 'z' get no glyph, and height must be at least 1 because
// the first and last row are accessed.
std::vector<uint8_t> font(int16_t height)
{
    FontBuilder f(' ', 8, height);
    for (int c = ' '; c <= 'z'; c++) {
        std::vector<std::string> rows((size_t)height, c == ' ' ? "......" : "##..##");
        if (c != ' ') rows.front() = rows.back() = "######";
        f.glyph(7, rows);
    }
    return f.build();
}

bool write(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::error_code ec;
    // An error here is not looked at: without the folder the file does not open, and the stream
    // state returned below is false.
    fs::create_directories(path.parent_path(), ec);
    std::ofstream f(path, std::ios::binary);
    f.write((const char*)bytes.data(), (std::streamsize)bytes.size());
    return (bool)f;
}

std::vector<uint8_t> stars_picture(void)
{
    DeltBuilder d(0, 0, 319, 99);
    for (int16_t i = 0; i < 60; i++) {
        // The remainders keep x in 0..317 and y in 0..98, inside the 320x100 picture. Star 0 sits
        // at (17, 5) in colour 200, star 1 at (70, 42) in 201; the colours start over after 40
        // stars.
        int16_t x = int16_t((i * 53 + 17) % 318), y = int16_t((i * 37 + 5) % 99);
        d.row(x, y, {uint8_t(200 + i % 40)});
    }
    return d.build();
}

std::vector<uint8_t> anim(int frames, int16_t w, int16_t h, int spread)
{
    std::vector<std::vector<uint8_t>> pictures;
    for (int i = 0; i < frames; i++) {
        // With spread the frames lie on a grid of eight columns, so frame 31 is at column 7, row
        // 3: x 268, y 128. Without it each frame moves 4 pixels right on one line. The colour is
        // 60 + 5 * i, which fits a byte up to frame 39.
        int16_t x = int16_t(spread ? 30 + (i % 8) * 34 : 120 + i * 4);
        int16_t y = int16_t(spread ? 50 + (i / 8) * 26 : 70);
        pictures.push_back(block_at(x, y, w, h, uint8_t(60 + i * 5)));
    }
    return AnimBody(pictures);
}

// The films of the opening up to the logo scene, each in its table container.
struct FilmFile {
    const char* container;
    const char* film;
    bool stream;
};
// A container may appear in several rows; OpeningData_Write collects them into one file. The order
// of rows within a container decides the number, width and colour of each film's picture.
const FilmFile kFilms[] = {
    {"logo.rxa", "logo_f", false},     {"logo2.rxa", "logo2_f", false},   {"opening.rxa", "opening", true},
    {"city.rxa", "city1_f", false},    {"emperor.rxa", "emp1_f", false},  {"emperor.rxa", "emp1b_f", true},
    {"emperor.rxa", "emp1c_f", true},  {"swarm.rxa", "swarma_f", true},   {"bridge.rxa", "brdg1b_f", true},
    {"platform.rxa", "plat_f", false}, {"platform.rxa", "platb2_f", true}, {"platform.rxa", "chasea1f", true},
    {"platform.rxa", "chaseb_f", false}, {"platform.rxa", "chasec_f", true},
};
const char* const kStreams[] = {"os1-v3.wrk", "emp1b.wrk", "emp1c.wrk", "swarm.wrk",
                                "scene9e.wrk", "scene12a.wrk", "scene13a.wrk", "scene15.wrk"};

} // namespace

std::vector<uint8_t> OpeningBlock(int16_t w, int16_t h, uint8_t colour) { return block_at(0, 0, w, h, colour); }

std::vector<uint8_t> OpeningStreamFrame(uint8_t seed)
{
    std::vector<uint8_t> out;
    // 40 columns by 25 rows of 8x8 blocks cover 320x200. Each block takes 5 bytes, so a frame is
    // 5000 bytes long.
    for (int block = 0; block < 1000; block++) {
        RxaPutLe16(out, 0);  // run-coded against the same place
        out.push_back(1);    // one run of 64 pixels
        out.push_back(64);
        // Column plus row gives diagonal bands in colours 40..99. Block 41 is column 1, row 1, so
        // with seed 0 it gets 42.
        out.push_back(uint8_t(40 + ((block % 40) + (block / 40) + seed) % 60));
    }
    return out;
}

std::vector<uint8_t> OpeningStreamFile(int16_t declared, const std::vector<std::vector<uint8_t>>& frames)
{
    std::vector<uint8_t> out(16, 0);
    out[0] = 'W';
    // The declared count is written as given and not compared with the number of frames, so a test
    // can make the two disagree. Low byte first: 310 becomes 54, 1.
    out[2] = uint8_t(declared);
    out[3] = uint8_t(uint16_t(declared) >> 8);
    for (const auto& f : frames) {
        RxaPutLe32(out, (uint32_t)f.size());
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

std::vector<uint8_t> OpeningFilm(int16_t length, const std::string& picture, bool stream)
{
    FilmStream actor;
    actor.at(0).visible(1).pos(100, 60).speed(2, 1).end();
    FilmBuilder film;
    film.length(length).object("DELT", picture, 3, actor);
    if (stream) {
        FilmStream s;
        s.at(0).user1(123).visible(1).pos(0, 0).end();
        // The film refers to "strm" by name only, so its container has to hold a DELT of that
        // name; OpeningData_Write adds one to each film container.
        film.object("DELT", "strm", 3, s);
    }
    return film.build();
}

bool OpeningData_Write(const std::string& data_root, const std::string& resource_root, int paragraphs,
                       int16_t logo_length)
{
    fs::path data(data_root), res(resource_root);
    bool ok = write(res / "frontend" / "film_names.txt",
                    std::vector<uint8_t>(kOpeningFilmNames, kOpeningFilmNames + strlen(kOpeningFilmNames)));

    // The films, grouped by container.
    std::vector<std::string> containers;
    // Each container name is kept once, in order of first use. Writing per film instead would
    // replace emperor.rxa with each of its films and leave just the last.
    for (const FilmFile& f : kFilms) {
        bool seen = false;
        for (const auto& c : containers) seen = seen || c == f.container;
        if (!seen) containers.push_back(f.container);
    }
    for (const std::string& c : containers) {
        RxaBuilder rxa;
        int k = 0;
        for (const FilmFile& f : kFilms) {
            if (c != f.container) continue;
            // k restarts at 0 for each container, so picture names are unique within it. The fifth
            // film of platform.rxa gets "pic4", 44 pixels wide in colour 64.
            std::string picture = std::string("pic") + std::to_string(k);
            rxa.add("FILM", f.film, OpeningFilm(6, picture, f.stream));
            rxa.add("DELT", picture, OpeningBlock(int16_t(20 + 6 * k), 14, uint8_t(20 + 11 * k)));
            k++;
        }
        rxa.add("DELT", "strm", OpeningBlock(8, 8, 3));
        // The write stands left of && so that it still runs after an earlier failure.
        ok = write(data / "resource" / c, rxa.build()) && ok;
    }
    for (int i = 0; i < (int)(sizeof(kStreams) / sizeof(kStreams[0])); i++) {
        std::vector<std::vector<uint8_t>> frames;
        // Seeds within a stream are 13 apart, which shifts the colours from frame to frame. The
        // count of 4 is also the declared count below; change them together.
        for (int f = 0; f < 4; f++) frames.push_back(OpeningStreamFrame(uint8_t(i * 7 + f * 13)));
        ok = write(data / "astream" / kStreams[i], OpeningStreamFile(4, frames)) && ok;
    }

    // The title: its text, font, pictures and palette.
    std::vector<std::string> lines;
    for (int i = 0; i < 18; i++) lines.push_back("LINE " + std::to_string(i) + " OF THE OPENING TEXT");
    RxaBuilder title;
    // The braces make all 18 lines one single paragraph.
    title.add("TEXT", "title", TextResource({lines}))
        .add("FONT", "helv-20", font(16))
        .add("DELT", "along", block_at(60, 90, 200, 12, 15))
        .add("DELT", "vantrel", block_at(0, 0, 120, 40, 120))
        .add("DELT", "stars", stars_picture())
        .add("PLTT", "title", palette(3));
    ok = write(data / "resource" / "title.rxa", title.build()) && ok;

    // The logo scene: the film with its emblem, a baked actor and the backdrop, and the
    // fighters landed and in flight.
    FilmStream emblem, baked, backdrop;
    emblem.at(0).visible(1).state_speed(1).end();
    // This actor and the backdrop share first word 20; the second word, 0 or 1, tells them apart.
    baked.at(0).user1(20).user2(0).visible(1).end();
    backdrop.at(0).user1(20).user2(1).visible(1).end();
    FilmBuilder logo;
    logo.length(logo_length).object("ANIM", "vek3", 3, emblem).object("DELT", "bakeme", 3, baked).object(
        "DELT", "backdrp", 3, backdrop);
    RxaBuilder veklogo;
    // The names vek3, bakeme and backdrp must match the film's objects above. The two fighter
    // animations belong to no film object.
    veklogo.add("FILM", "logo", logo.build())
        .add("ANIM", "vek3", anim(3, 30, 20, 0))
        .add("DELT", "bakeme", block_at(10, 10, 40, 6, 90))
        .add("DELT", "backdrp", block_at(0, 190, 320, 10, 30))
        .add("ANIM", "fighter", anim(32, 10, 6, 1))
        .add("ANIM", "fighter2", anim(32, 10, 6, 1));
    ok = write(data / "resource" / "veklogo.rxa", veklogo.build()) && ok;

    // The credits: stars and bars, their palette, and the text in its own container.
    RxaBuilder credits;
    credits.add("DELT", "stars", stars_picture())
        .add("DELT", "redbar", block_at(0, 0, 320, 10, 4))
        .add("DELT", "bluebar", block_at(0, 0, 320, 40, 1))
        .add("PLTT", "colors", palette(9));
    ok = write(data / "resource" / "credits.rxa", credits.build()) && ok;
    ok = write(data / "resource" / "vektext0.rxa",
               RxaBuilder().add("TEXT", "credits", TextResource(OpeningData_CreditsText(paragraphs))).build()) &&
         ok;
    return ok;
}

std::vector<std::vector<std::string>> OpeningData_CreditsText(int paragraphs)
{
    std::vector<std::vector<std::string>> text;
    for (int p = 0; p < paragraphs; p++) {
        std::vector<std::string> para = {"CREDIT " + std::to_string(p)};
        // Paragraph p gets 1 + p % 3 names: paragraph 2 has "NAME 2.0" to "NAME 2.2", paragraph 3
        // is back to one.
        for (int l = 0; l <= p % 3; l++) para.push_back("NAME " + std::to_string(p) + "." + std::to_string(l));
        text.push_back(para);
    }
    return text;
}
