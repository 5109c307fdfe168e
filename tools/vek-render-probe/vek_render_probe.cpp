// vek_render_probe: draws a built-in sample model or a raw model shape file (one polygon
// shape, or a species shape of several components) through the classic renderer and
// writes the picture as PNG; prints the picture's hash.
//   vek_render_probe --list
//   vek_render_probe --model <name> | --shape-file <file> [--heading h] [--pitch p]
//                    [--roll r] [--distance d] [--mode 19|257] --out <file.png>
//   vek_render_probe --scene battle [--frames n] [--camera overview|inside|edges]
//                    [--mode 19|257] --out <file.png>
// A scene writes one PNG per frame (<file>-<n>.png) and prints one report line and the
// picture's hash per frame.
// Angles are 16-bit (0x10000 a full turn; pitch 0x4000 level). Exit code 2 on bad
// arguments or input, 1 when the picture cannot be written.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/render/draw.h"
#include "game/render/drawpol.h"
#include "game/render/vek_battle_scene.h"
#include "game/render/vek_model_samples.h"
#include "game/render/vek_model_view.h"
#include "platform/nimbra_log.h"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

namespace {

// Hinged components of a species shape are shown turned by this angle byte.
const uint8_t kHinge = 20;

// Returns 2 so that callers can write "return usage(...)" and leave with that exit code. Besides
// bad arguments it serves unreadable or refused shapes and a battle scene that does not open, so
// those end with 2 and not 1.
int usage(const char* why)
{
    fprintf(stderr, "vek_render_probe: %s\n", why);
    fprintf(stderr,
            "usage: vek_render_probe --list\n"
            "       vek_render_probe (--model NAME | --shape-file FILE) [--heading H] [--pitch P] [--roll R]\n"
            "                        [--distance D] [--mode 19|257] --out FILE.png\n"
            "       vek_render_probe --scene battle [--frames N] [--camera overview|inside|edges] [--mode 19|257]\n"
            "                        --out FILE.png\n");
    return 2;
}

// Base 0 lets the prefix choose the radix: "0x4000" and "16384" give the same angle, while a
// leading 0 means octal, so "010" is 8. The whole text must be a number within lo..hi; on failure
// out keeps its old value.
bool number(const char* s, long lo, long hi, long& out)
{
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a stale value would
    // refuse a good number. Where long has 32 bits, an overflow is clamped to 0x7FFFFFFF, which
    // --distance would accept without the errno test.
    errno = 0;
    long v = strtol(s, &end, 0);
    if (errno || !end || *end || end == s || v < lo || v > hi) return false;
    out = v;
    return true;
}

// Turns palette indices into RGB. Each index picks three palette bytes in the range 0..63, scaled
// to 0..255 with integer division: 63 becomes 255 and 32 becomes 129. The caller must pass no more
// than width * height pixels and a palette covering each index used.
bool write_png(const std::string& out, const std::vector<uint8_t>& pixels, int width, int height,
               const std::vector<uint8_t>& palette)
{
    std::vector<uint8_t> rgb((size_t)width * height * 3);
    for (size_t i = 0; i < pixels.size(); i++)
        for (int c = 0; c < 3; c++) rgb[i * 3 + c] = (uint8_t)(palette[pixels[i] * 3 + c] * 255 / 63);
    return stbi_write_png(out.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}

// Each byte is mixed in before the multiplication, which wraps modulo 2^64, so the order of the
// pixels counts. The hash covers the indices only: a changed palette alters the PNG but not this
// value.
uint64_t fnv(const std::vector<uint8_t>& pixels)
{
    uint64_t h = 1469598103934665603ull;
    for (uint8_t p : pixels) h = (h ^ p) * 1099511628211ull;
    return h;
}

// Name and camera are checked before the battle is opened, so those early returns have nothing to
// close. Once it is open, control always reaches the close at the end.
int scene(const std::string& name, long frames, const std::string& camera, uint16_t mode, const std::string& out)
{
    if (name != "battle") return usage(("unknown scene " + name).c_str());
    VekBattleCamera view = VEK_BATTLE_OVERVIEW;
    if (camera == "inside") view = VEK_BATTLE_INSIDE;
    else if (camera == "edges") view = VEK_BATTLE_EDGES;
    else if (camera != "overview") return usage("--camera takes overview, inside or edges");
    char why[128] = "";
    if (!VekBattleScene_Open(mode, view, why, sizeof why)) return usage(why);
    // Frame numbers go between the stem and the extension: "battle.png" gives "battle-0.png",
    // "battle-1.png" and so on. A name without ".png" is used whole as the stem, and so is the
    // bare name ".png", because the length must exceed 4.
    std::string stem = out.size() > 4 && out.compare(out.size() - 4, 4, ".png") == 0 ? out.substr(0, out.size() - 4) : out;
    int rc = 0;
    for (long n = 0; n < frames && rc == 0; n++) {
        VekBattleScene_Frame((int32_t)n);
        int32_t w = 0, h = 0;
        const std::vector<uint8_t>& pixels = VekBattleScene_Pixels(&w, &h);
        std::string file = stem + "-" + std::to_string(n) + ".png";
        if (!write_png(file, pixels, w, h, VekBattleScene_Palette())) {
            fprintf(stderr, "vek_render_probe: cannot write %s\n", file.c_str());
            rc = 1;
            // Leaves the loop and does not return, so that the scene is still closed after a
            // failed write.
            break;
        }
        // Printed only once the frame's picture is on disk, so each report and hash pair has its
        // PNG.
        printf("%s\n%016llx\n", VekBattleScene_Report().c_str(), (unsigned long long)fnv(pixels));
    }
    VekBattleScene_Close();
    return rc;
}

}  // namespace

// Options are read left to right, and a repeated one overrides the earlier value. --help and
// --list act as soon as they are met, so a mistake after them goes unnoticed. Combinations are
// checked after the loop, which keeps the order of options free.
int main(int argc, char** argv)
{
    // No box ever waits for an answer: a fatal error ends the tool with exit code 1.
    Nimbra_SetHeadless("vek_render_probe");
    std::string model, file, out, scenename, camera = "overview";
    long frames = 1;
    // The pose for whatever the command line leaves out. In these units 0x2000 is an eighth of a
    // turn, 45 degrees.
    VekModelPose view = {0x2000, 0x3000, 0, 400, 19};
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            printf("usage: vek_render_probe --list | (--model NAME | --shape-file FILE) [options] --out FILE.png\n"
                   "       vek_render_probe --scene battle [options] --out FILE.png\n"
                   "Draws a model through the classic renderer into a PNG and prints the picture's hash.\n"
                   "  --list                         prints the built-in models\n"
                   "  --model NAME                   a built-in model\n"
                   "  --shape-file FILE              a raw model or species shape\n"
                   "  --scene battle                 a synthetic 120-object battle\n"
                   "  --heading H, --pitch P, --roll R  the model's angles, 0..65535\n"
                   "  --distance D                   the model's depth\n"
                   "  --mode 19|257                  the classic display mode (320x200 or 640x480)\n"
                   "  --frames N                     battle frames to run, 1..1000\n"
                   "  --camera overview|inside|edges the battle's camera\n"
                   "  --out FILE.png                 the picture\n"
                   "  --help                         prints this help\n");
            return 0;
        }
        if (a == "--list") {
            for (const std::string& n : vekmodel_names()) printf("%s\n", n.c_str());
            return 0;
        }
        // All options handled from here on take a value, and the next argument is taken as it
        // stands, even if it begins with dashes.
        if (i + 1 >= argc) return usage(("missing value after " + a).c_str());
        const char* v = argv[++i];
        long n = 0;
        if (a == "--model") {
            model = v;
        } else if (a == "--scene") {
            scenename = v;
        } else if (a == "--camera") {
            camera = v;
        } else if (a == "--frames") {
            if (!number(v, 1, 1000, n)) return usage("--frames takes 1..1000");
            frames = n;
        } else if (a == "--shape-file") {
            file = v;
        } else if (a == "--out") {
            out = v;
        } else if (a == "--heading" || a == "--pitch" || a == "--roll") {
            if (!number(v, 0, 0xFFFF, n)) return usage((a + " takes an angle 0..65535").c_str());
            (a == "--heading" ? view.heading : a == "--pitch" ? view.pitch : view.roll) = (uint16_t)n;
        } else if (a == "--distance") {
            // The upper bound is the largest int32_t, so the cast below cannot change the value; a
            // depth of 0 is refused.
            if (!number(v, 1, 0x7FFFFFFF, n)) return usage("--distance takes a depth 1..2147483647");
            view.distance = (int32_t)n;
        } else if (a == "--mode") {
            if (!number(v, 0, 0xFFFF, n) || (n != 19 && n != 257)) return usage("--mode takes 19 or 257");
            view.mode = (uint16_t)n;
        } else {
            return usage(("unknown argument " + a).c_str());
        }
    }
    if (out.empty()) return usage("--out is required");
    if (!scenename.empty()) {
        if (!model.empty() || !file.empty()) return usage("--scene takes no model");
        // Of the view only the mode reaches the battle; angles and distance given with --scene
        // have no effect.
        return scene(scenename, frames, camera, view.mode, out);
    }
    // Equal emptiness means that both were given or neither was.
    if (model.empty() == file.empty()) return usage("give exactly one of --model and --shape-file");
    std::vector<uint8_t> shape;
    bool species = false;
    if (!model.empty()) {
        shape = vekmodel_sample(model);
        // An empty result means the name is not a single polygon shape, so it is looked up among
        // the ships next. Which lookup succeeds sets species, and that selects the renderer
        // further down.
        if (shape.empty()) {
            shape = vekmodel_ship_sample(model);
            species = true;
        }
        if (shape.empty()) return usage(("unknown model " + model + " (see --list)").c_str());
    } else {
        FILE* f = fopen(file.c_str(), "rb");
        if (!f) return usage(("cannot open " + file).c_str());
        // The file is read in blocks until it ends or 1 MiB is held, so a huge file is refused
        // without being loaded whole.
        uint8_t buf[4096];
        size_t got;
        while ((got = fread(buf, 1, sizeof buf, f)) > 0 && shape.size() < (1u << 20)) shape.insert(shape.end(), buf, buf + got);
        fclose(f);
        if (shape.size() >= (1u << 20)) return usage("shape file larger than 1 MiB");
        // A file that is not a polygon shape is taken as a species shape.
        char polywhy[128] = "";
        // The reason is kept even though the file may still pass as a species shape: if both
        // checks fail, the message gives both reasons.
        species = !drawpol_checkshape(shape.data(), (uint32_t)shape.size(), polywhy, sizeof polywhy);
        char shipwhy[128] = "";
        if (species && !draw_checkshipshape(shape.data(), (uint32_t)shape.size(), shipwhy, sizeof shipwhy))
            return usage((std::string("shape refused: as a polygon shape: ") + polywhy + "; as a species shape: " +
                          shipwhy)
                             .c_str());
    }
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    char why[128] = "";
    // Both renderers fill pixels, width and height in the same form, so the rest does not depend
    // on the kind of shape. The hinge angle matters to species shapes alone.
    bool drawn = species ? vekmodelview_render_ship(shape, view, kHinge, pixels, width, height, why, sizeof why)
                         : vekmodelview_render(shape, view, pixels, width, height, why, sizeof why);
    if (!drawn)
        return usage((std::string("shape refused: ") + why).c_str());
    std::vector<uint8_t> palette = vekmodelview_palette();
    std::vector<uint8_t> rgb((size_t)width * height * 3);
    for (size_t i = 0; i < pixels.size(); i++)
        for (int c = 0; c < 3; c++) rgb[i * 3 + c] = (uint8_t)(palette[pixels[i] * 3 + c] * 255 / 63);
    // Same seed and multiplier as fnv(), so model and battle pictures are hashed alike. Keep the
    // two in step.
    uint64_t h = 1469598103934665603ull;
    for (uint8_t p : pixels) h = (h ^ p) * 1099511628211ull;
    if (!stbi_write_png(out.c_str(), width, height, 3, rgb.data(), width * 3)) {
        fprintf(stderr, "vek_render_probe: cannot write %s\n", out.c_str());
        return 1;
    }
    printf("%016llx\n", (unsigned long long)h);
    return 0;
}
