#include "game/cockpit/support/cockpit_builder.h"

#include "game/flight/support/storage_fake.h"

#include <cstring>

namespace {

void put16(std::vector<uint8_t>* out, int32_t v)
{
    out->push_back((uint8_t)(v & 0xFF));
    out->push_back((uint8_t)((v >> 8) & 0xFF));
}

void fill(std::vector<uint8_t>* px, int32_t w, int32_t h, int32_t x, int32_t y, int32_t rw, int32_t rh, uint8_t c)
{
    for (int32_t j = y; j < y + rh; ++j)
        for (int32_t i = x; i < x + rw; ++i)
            if (i >= 0 && j >= 0 && i < w && j < h) (*px)[(size_t)j * w + i] = c;
}

void name(char* out, size_t size, const char* text)
{
    std::memset(out, 0, size);
    for (size_t k = 0; k + 1 < size && text[k]; ++k) out[k] = text[k];
}

// Part picture indexes of the layout.
enum : uint8_t {
    P_LASER = 0,       // 3: unlit, lit / second set unlit, second set lit
    P_WARHEAD = 3,     // 3
    P_SHIELD = 6,      // 1 mono
    P_HULL = 7,        // 4
    P_POWER = 11,      // 2
    P_RECORDER = 13,   // 2
    P_BEAM = 15,       // 9 mono
    P_GUNSIGHT = 24,   // 5
    P_FIRING = 29,     // 4
    P_SYSTEMS = 33,    // 13 working + 13 damaged
    P_WARN_A = 59,     // 2
    P_WARN_B = 61,     // 2
    P_WARN_C = 63,     // 3
    P_THREAT = 66,     // 3
    P_COVER = 69,      // 3
    P_BEAM_ON = 72,    // 2
    P_COUNT = 74,
};

} // namespace

CockpitBuilder::CockpitBuilder(uint16_t screen_width, uint8_t clear_index)
    : width_(screen_width == 320 ? 320 : 640), height_(screen_width == 320 ? 200 : 480), clear_index_(clear_index)
{
    std::memset(views, 0, sizeof views);
    std::memset(instruments, 0, sizeof instruments);
    layout();
}

// The layout's places are given on a 320 x 200 grid; the 640 x 480 cockpit doubles
// them and moves them down by 40 rows, and the 320 x 200 one takes the same places of
// its screen (y + 20) x 5 / 6, rounded: both put everything above the message line (rows
// 190 and 456 on), in the same place of the picture.
int16_t CockpitBuilder::sx(int32_t x) const { return (int16_t)(width_ == 320 ? x : x * 2); }
int16_t CockpitBuilder::sy(int32_t y) const { return (int16_t)(width_ == 320 ? ((y + 20) * 10 + 6) / 12 : y * 2 + 40); }

void CockpitBuilder::SourceRun(std::vector<uint8_t>* out, int32_t run, bool wide)
{
    if (run < 256) {
        out->push_back((uint8_t)run);
    } else if (run < 512 || !wide) {
        out->push_back(0);
        out->push_back((uint8_t)(run - 256));
    } else {
        out->push_back(0);
        out->push_back(0);
        out->push_back((uint8_t)(run - 512));
    }
}

std::vector<uint8_t> CockpitBuilder::MaskRows(uint16_t width, uint16_t height, uint16_t framed, uint16_t edge, bool wide,
                                              const std::vector<MaskHole>& holes)
{
    std::vector<uint8_t> out;
    std::vector<bool> panel(width);
    for (uint16_t r = 0; r < height; ++r) {
        for (uint16_t x = 0; x < width; ++x) panel[x] = r < framed && width > 2 * edge && (x < edge || x >= width - edge);
        for (const MaskHole& h : holes)
            if (r >= h.y && r < h.y + h.height)
                for (int32_t x = h.x < 0 ? 0 : h.x; x < h.x + h.width && x < width; ++x) panel[(size_t)x] = true;
        // A row starts with its flag (1 a scene run first, 0xFF a panel run first), then
        // the runs, alternating.
        out.push_back(width > 0 && panel[0] ? 0xFF : 1);
        for (uint16_t x = 0; x < width;) {
            uint16_t end = x;
            while (end < width && panel[end] == panel[x]) ++end;
            SourceRun(&out, end - x, wide);
            x = end;
        }
    }
    return out;
}

std::vector<uint8_t> CockpitBuilder::RectShape(int32_t w, int32_t h, uint8_t colour)
{
    std::vector<uint8_t> px((size_t)w * h, colour);
    return PictureShape(px, w, h);
}

std::vector<uint8_t> CockpitBuilder::PictureShape(const std::vector<uint8_t>& pixels, int32_t w, int32_t h)
{
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < h; ++y) {
        int32_t x = 0;
        while (x < w) {
            const uint8_t c = pixels[(size_t)y * w + x];
            int32_t n = 1;
            while (x + n < w && n < 255 && pixels[(size_t)y * w + x + n] == c) ++n;
            out.push_back(253);
            out.push_back((uint8_t)(n - 1));
            out.push_back(c);
            x += n;
        }
        out.push_back(254);
    }
    out.push_back(255);
    return out;
}

CockpitViewArt CockpitBuilder::make_art(std::initializer_list<uint16_t> window_views, bool panel, uint8_t tint) const
{
    CockpitViewArt a;
    // The art stops above the message line, which a pilot view's art leaves alone.
    const uint16_t rows = (uint16_t)(width_ == 320 ? 189 : 455);
    a.width = width_, a.height = rows;
    a.picture.assign((size_t)width_ * rows, 0);
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < width_; ++x)
            a.picture[(size_t)y * width_ + x] = (uint8_t)(tint + ((y / (height_ / 10)) & 3));
    // The art is clear only where every view that shows it draws the 3D scene: inside
    // each view's window and outside the corners its mask frames. Whatever lies under a
    // clear pixel the 3D view does not cover would be left over from an earlier picture.
    const int32_t framed = 6, side = width_ == 320 ? 12 : 24;
    auto scene = [&](const VekPanelViewDef& v, int32_t x, int32_t y) {
        if (x < v.left || y < v.top || x >= v.left + v.width || y >= v.top + v.height) return false;
        const bool corner = y < v.top + framed && v.width > 2 * side && (x < v.left + side || x >= v.left + v.width - side);
        return !corner;
    };
    for (int32_t y = 0; y < rows && window_views.size() > 0; ++y) {
        for (int32_t x = 0; x < width_; ++x) {
            bool clear = true;
            for (uint16_t v : window_views) clear = clear && scene(views[v], x, y);
            if (clear) a.picture[(size_t)y * width_ + x] = clear_index_;
        }
    }
    const VekPanelViewDef& first = views[window_views.size() ? *window_views.begin() : 0];
    const int32_t w = window_views.size() ? first.width : 0, h = window_views.size() ? first.height : 0;
    if (panel) {
        const int32_t r = width_ == 320 ? 14 : 28;
        for (int32_t i = 0; i < 2; ++i)
            fill(&a.picture, width_, rows, instruments[i].x - r, instruments[i].y - r, 2 * r + 1, 2 * r + 1, 44);
        const VekPanelInstrument& win = instruments[2];
        fill(&a.picture, width_, rows, win.x, win.y, win.part, win.colour, 48);
        // The clock's colon is the panel's: two dots midway between the minutes' last
        // digit and the seconds, which the clock prints three digit cells (4 pixels each
        // at 320 x 200, 8 and a pixel at 640 x 480) after its minutes.
        const VekPanelInstrument& clock = instruments[30];
        const bool small_font = width_ == 320;
        const int32_t dot = small_font ? 1 : 2, colon_x = clock.x + (small_font ? 9 : 19);
        for (int32_t row : {1, small_font ? 3 : 4})
            fill(&a.picture, width_, rows, colon_x, clock.y + row, dot, dot, kColonColour);
    }
    // The gunsight sits on the forward window's lower edge: the mask keeps the scene off
    // it (and the art is the panel's under it), as a cockpit's mask keeps the scene off
    // everything the panel draws on.
    std::vector<MaskHole> holes;
    for (uint16_t v : window_views) {
        if (v != 0) continue;
        const VekPanelInstrument& g = instruments[36];
        const int32_t size = width_ == 320 ? 3 : 6;
        holes.push_back(MaskHole{g.x - first.left, g.y - first.top, size, size});
        fill(&a.picture, width_, rows, g.x, g.y, size, size, tint);
    }
    a.mask = MaskRows((uint16_t)w, (uint16_t)h, (uint16_t)framed, (uint16_t)side, width_ != 320, holes);
    a.palette = palette_block();
    return a;
}

std::vector<uint8_t> CockpitBuilder::palette_block(void)
{
    std::vector<uint8_t> palette(2 + 64 * 3);
    palette[0] = 0x40, palette[1] = 0;
    // A grey ramp (8-bit levels, four per 6-bit step) with the radar background and
    // the message line in blues, as the flight harness shows a cockpit-less picture.
    for (int32_t i = 0; i < 64; ++i) palette[2 + i * 3 + 0] = palette[2 + i * 3 + 1] = palette[2 + i * 3 + 2] = (uint8_t)(i * 4);
    const uint8_t line[3] = {4, 6, 18}, edge[3] = {16, 20, 40};
    for (int32_t c = 0; c < 3; ++c) palette[2 + 44 * 3 + c] = (uint8_t)(line[c] * 4), palette[2 + 45 * 3 + c] = (uint8_t)(edge[c] * 4);
    return palette;
}

CockpitBuilder::Viewport CockpitBuilder::ViewerViewport(bool film) const
{
    const bool large = width_ != 320;
    if (film) return large ? Viewport{28, 16, 584, 298} : Viewport{0, 8, 320, 123};
    return large ? Viewport{0, 40, 640, 325} : Viewport{0, 17, 320, 135};
}

std::map<std::string, std::vector<uint8_t>> CockpitBuilder::ViewerFiles(void) const
{
    std::map<std::string, std::vector<uint8_t>> files;
    const bool large = width_ != 320;
    for (const bool film : {true, false}) {
        const Viewport v = ViewerViewport(film);
        CockpitViewArt art;
        art.width = width_, art.height = height_;
        // A grey panel in bands, as the cockpit's, with a band of its own colour along
        // the viewport's lower edge; the viewport clear.
        art.picture.assign((size_t)width_ * height_, 0);
        for (int32_t y = 0; y < height_; ++y)
            for (int32_t x = 0; x < width_; ++x)
                art.picture[(size_t)y * width_ + x] = (uint8_t)(16 + ((y / (height_ / 10)) & 3));
        const int32_t band = large ? 10 : 4;
        fill(&art.picture, width_, height_, 0, v.y + v.height, width_, band, kViewerPanelColour);
        fill(&art.picture, width_, height_, v.x, v.y, v.width, v.height, clear_index_);
        // The corners the mask frames are the panel's: the scene is not drawn there.
        const int32_t framed = 4, edge = large ? 12 : 6;
        fill(&art.picture, width_, height_, v.x, v.y, edge, framed, kViewerPanelColour);
        fill(&art.picture, width_, height_, v.x + v.width - edge, v.y, edge, framed, kViewerPanelColour);
        art.mask = MaskRows((uint16_t)v.width, (uint16_t)v.height, (uint16_t)framed, (uint16_t)edge, large);
        art.palette = palette_block();
        files[folder() + (film ? "/FILM.RXA" : "/CAMERA.RXA")] = ViewArtFile(art);
    }
    // The buttons' pictures, each pair (released, pressed) a shade apart.
    std::vector<uint8_t> parts;
    for (int32_t p = 0; p < 38; ++p) {
        const std::vector<uint8_t> shape =
            RectShape(large ? 40 : 24, large ? 30 : 12, (uint8_t)((p & 1) ? kColonColour : kColonColour - 12));
        parts.insert(parts.end(), shape.begin(), shape.end());
    }
    files[folder() + "/camerap.PNL"] = parts;
    return files;
}

void CockpitBuilder::layout(void)
{
    const bool small = width_ == 320;
    // The forward view: window above, panel below.
    const int16_t wl = sx(8), wt = small ? 7 : 16, ww = (int16_t)(width_ - 2 * wl), wh = (int16_t)(small ? 104 : 250);
    auto view = [&](int32_t v, uint8_t kind, const char* art, int16_t l, int16_t t, int16_t w, int16_t h, int16_t yoff,
                    const char* caption) {
        VekPanelViewDef& d = views[v];
        d.kind = kind;
        name(d.art, sizeof d.art, art);
        d.left = l, d.top = t, d.width = w, d.height = h, d.yoffset = yoff;
        name(d.caption, sizeof d.caption, caption);
    };
    const int16_t full = (int16_t)(small ? 189 : 455);
    view(0, 1, "FWD", wl, wt, ww, wh, (int16_t)(small ? -30 : -60), "");
    view(1, 1, "SIDE", 0, 0, (int16_t)width_, (int16_t)(small ? 150 : 360), 0, "");
    view(2, 128 + 1, "", 0, 0, 0, 0, 0, "");
    view(3, 192 + 1, "", 0, (int16_t)(small ? 10 : 24), (int16_t)width_, (int16_t)(small ? 140 : 336), 4, "");
    for (int32_t v = 4; v <= 7; ++v) view(v, 128 + 1, "", 0, 0, 0, 0, 0, "");
    view(8, 1, "HIGH", 0, (int16_t)(small ? 20 : 48), (int16_t)width_, (int16_t)(small ? 150 : 360), 0, "");
    for (int32_t v = 9; v <= 15; ++v) view(v, 128 + 8, "", 0, 0, 0, 0, 0, "");
    view(16, 128 + 8, "", 0, 0, 0, 0, 0, "");
    view(17, 1, "CAPT", 0, 0, (int16_t)width_, full, 0, "Caption \xfe\x45X");
    view(18, 1, "", 0, 0, 0, 0, 0, "");
    view(19, 1, "HIDE", 0, 0, (int16_t)width_, full, 0, "");
    view(20, 1, "THREAT", 0, 0, (int16_t)width_, (int16_t)(small ? 120 : 290), 0, "");
    for (int32_t v = 21; v <= 27; ++v) view(v, 2, "ROOM", 0, 0, 0, 0, 0, "");

    auto at = [&](int32_t i, int32_t x, int32_t y, uint8_t part, uint8_t colour) {
        instruments[i] = VekPanelInstrument{sx(x), sy(y), part, colour};
    };
    at(0, 30, 150, 0, 0);
    at(1, 290, 150, 0, 0);
    at(2, 124, 120, (uint8_t)(small ? 72 : 160), (uint8_t)(small ? 44 : 111));
    for (int32_t j = 0; j < 8; ++j) at(3 + j, j < 4 ? 60 : 260, 170 + (j % 4) * 4, P_LASER, j < 4 ? 0 : 1);
    for (int32_t b = 0; b < 4; ++b) at(11 + b, 90 + b * 8, 182, P_WARHEAD, 253);
    for (int32_t b = 0; b < 4; ++b) at(15 + b, 90 + b * 8, 188, 1, 74);
    at(19, 210, 124, P_SHIELD, 0);
    at(20, 216, 124, P_SHIELD, 0);
    at(21, 210, 130, P_SHIELD, 0);
    at(22, 216, 130, P_SHIELD, 0);
    at(23, 226, 126, P_HULL, 253);
    at(24, 40, 124, 3, 75);
    at(25, 40, 132, 3, 76);
    at(26, 8, 196, P_POWER, 253);
    at(27, 14, 196, P_POWER, 253);
    at(28, 20, 196, P_POWER, 253);
    at(29, 26, 196, P_POWER, 253);
    at(30, 270, 124, 2, 78);
    at(31, 300, 124, P_RECORDER, 253);
    at(32, 300, 132, 3, 78);
    at(33, 0, 60, 0, 0);
    at(35, 230, 140, P_BEAM, 0);
    at(36, 150, 108, P_GUNSIGHT, 253);
    for (int32_t j = 0; j < 8; ++j) at(37 + j, j < 4 ? 72 : 248, 170 + (j % 4) * 4, P_FIRING, 253);
    for (int32_t i = 0; i < 13; ++i) at(45 + i, 100 + i * 9, 114, (uint8_t)(P_SYSTEMS + i), 253);
    at(58, 200, 160, 3, 75);
    at(59, 200, 166, 2, 75);
    at(60, 216, 166, 2, 75);
    at(61, 200, 172, 3, 75);
    at(62, 200, 178, 3, 75);
    at(63, 200, 184, 0, 0);
    at(65, 200, 190, 0, 0);
    at(66, 120, 194, P_WARN_A, 253);
    at(67, 130, 194, P_WARN_B, 253);
    at(68, 140, 194, P_WARN_C, 253);
    at(69, 122, 124, 0, 0);
    at(70, 170, 134, 0, 0);
    at(71, 170, 142, 0, 0);
    at(72, 0, 0, 0, 0);
    for (int32_t i = 0; i < 4; ++i) at(73 + i, 250 + i * 8, 150, P_THREAT, 253);
    at(77, 250, 160, 3, 75);
    at(78, 250, 168, 3, 75);
    at(79, 40, 150, 0, 0);
    at(80, 170, 158, 0, 0);
    at(81, 170, 166, 0, 0);
    at(82, 170, 174, 0, 0);
    at(83, 206, 122, P_COVER, 253);
    at(84, 228, 138, P_COVER + 1, 253);
    at(85, 228, 146, P_COVER + 2, 253);
    at(86, 160, 160, 0, 0);
    at(87, 160, 166, 0, 0);
    at(88, 160, 172, 0, 0);
    at(89, 160, 178, 0, 0);
    at(90, 124, 113, 0, 0);  // the target's name, below the forward window
    at(91, 240, 140, P_BEAM_ON, 253);

    const int32_t pw = small ? 3 : 6, ph = small ? 3 : 6;
    for (int32_t i = 0; i < P_COUNT; ++i) parts.push_back(RectShape(pw, ph, (uint8_t)(1 + (i * 7) % 62)));
    first_count = 50;
    second_count = (uint8_t)(P_COUNT - 50);

    // Each art with the views whose windows show through it (view 3 shows the side art
    // mirrored, in a window of its own).
    art["FWD"] = make_art({0}, true, 8);
    art["SIDE"] = make_art({1, 3}, false, 12);
    art["HIGH"] = make_art({8}, false, 16);
    art["CAPT"] = make_art({17}, false, 20);
    art["HIDE"] = make_art({19}, true, 24);
    art["THREAT"] = make_art({20}, false, 28);
    art["ROOM"] = make_art({}, false, 32);
}

std::vector<uint8_t> CockpitBuilder::Definitions() const
{
    std::vector<uint8_t> out;
    for (const VekPanelViewDef& d : views) {
        out.push_back(d.kind);
        out.insert(out.end(), d.art, d.art + 9);
        put16(&out, d.left), put16(&out, d.top), put16(&out, d.width), put16(&out, d.height), put16(&out, d.yoffset);
        out.insert(out.end(), d.caption, d.caption + 16);
    }
    for (const VekPanelInstrument& in : instruments) {
        put16(&out, in.x), put16(&out, in.y);
        out.push_back(in.part), out.push_back(in.colour);
    }
    char stem[9];
    name(stem, sizeof stem, parts_stem.c_str());
    out.insert(out.end(), stem, stem + 9);
    out.push_back(first_count), out.push_back(second_count);
    return out;
}

std::vector<uint8_t> CockpitBuilder::ViewArtFile(const CockpitViewArt& a) const
{
    std::vector<uint8_t> out;
    auto block = [&](const char* type, const char* nm, const std::vector<uint8_t>& data) {
        char head[12] = {};
        std::memcpy(head, type, 4);
        for (size_t k = 0; k < 8 && nm[k]; ++k) head[4 + k] = nm[k];
        out.insert(out.end(), head, head + 12);
        const uint32_t n = (uint32_t)data.size();
        for (int32_t i = 0; i < 4; ++i) out.push_back((uint8_t)(n >> (8 * i)));
        out.insert(out.end(), data.begin(), data.end());
    };
    block("PANL", "picture", PictureShape(a.picture, a.width, a.height));
    block("MASK", "mask", a.mask);
    block(a.palette_type.c_str(), "palette", a.palette);
    return out;
}

std::vector<uint8_t> CockpitBuilder::PartsFile() const
{
    std::vector<uint8_t> out;
    for (const std::vector<uint8_t>& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::map<std::string, std::vector<uint8_t>> CockpitBuilder::Files(uint8_t cockpit_class) const
{
    std::map<std::string, std::vector<uint8_t>> files;
    const std::string dir = folder() + "/";
    files[dir + "COCKPIT" + std::to_string(cockpit_class) + ".INT"] = Definitions();
    for (const auto& [stem, a] : art) files[dir + stem + ".RXA"] = ViewArtFile(a);
    files[dir + parts_stem + ".PNL"] = PartsFile();
    return files;
}

void CockpitBuilder::Put(FlightStorageFake* storage, uint8_t cockpit_class) const
{
    for (const auto& [n, bytes] : Files(cockpit_class)) storage->put(1, n, bytes);
}
