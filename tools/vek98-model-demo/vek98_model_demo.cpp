// vek98_model_demo: draws a textured OPT cube, lit by the sun and one local light,
// through the VEK98 model walk and the scene stage, then either through the std3D layer
// into the emulated Direct3D device of display mode 511 (replayed on the GPU; the hash
// is of the vertices the scene staged) or through the software span buffer and
// rasteriser into an 8- or 16-bit memory surface under a cockpit mask, with a target
// box behind the cube (the hash is of the surface's pixels). Writes the 640 x 480
// picture as PNG.
//   vek98_model_demo --d3d --out FILE.png
//   vek98_model_demo --software [--bpp 8|16] --out FILE.png
// Exit code 2 on bad arguments, 1 when the picture cannot be made or written.
#include "assets/support/opt_writer.h"
#include "assets/vek_native_opt.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/xtrans2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_flight_resolution.h"
#include "game/vek_game_vek98.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_present.h"
#include "platform/nimbra_render.h"
#include "platform/support/gpu_env.h"
#include "dx/ddraw_objects.h"
#include "dx/nimbra_dx5.h"
#include "vek98/std3d.h"
#include "vek98/std3d_texture.h"
#include "vek98/vek98_display.h"
#include "vek98/vek98_flight_model.h"
#include "vek98/vek98_render_texture.h"
#include "vek98/vek98_scene.h"
#include "vek98/vek98_scene_mesh.h"
#include "support/png_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int32_t kWidth = 640, kHeight = 480;
uint64_t s_hash = 0xcbf29ce484222325ull;
uint32_t s_staged;

const char* const kUsage = "usage: vek98_model_demo --d3d | --software [--bpp 8|16] --out FILE.png\n";

int usage(const char* why)
{
    std::fprintf(stderr, "vek98_model_demo: %s\n%s", why, kUsage);
    return 2;
}

int32_t hashing_add_vertices(const D3DTLVERTEX* vertices, uint32_t count)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(vertices);
    for (size_t i = 0; i < (size_t)count * sizeof(D3DTLVERTEX); ++i) {
        s_hash ^= bytes[i];
        s_hash *= 0x100000001b3ull;
    }
    s_staged += count;
    return std3D_AddVertices(vertices, count);
}

// A 16 x 16 checker of two colours as texels plus their palette block.
void checker(std::vector<uint8_t>* texels, std::vector<uint8_t>* palette)
{
    std::vector<uint8_t> rgb(16 * 16 * 3);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool a = ((x / 4) + (y / 4)) % 2 == 0;
            uint8_t* p = &rgb[(size_t)(y * 16 + x) * 3];
            p[0] = a ? 240 : 40, p[1] = a ? 150 : 90, p[2] = a ? 40 : 230;
        }
    std::vector<uint8_t> block(256 + 4096 + 8192);
    ModelTexture_BuildPalettedShadeTable(block.data(), rgb.data(), 16, 16);
    texels->assign(block.begin(), block.begin() + 256);
    palette->assign(block.begin() + 256, block.end());
}

// A cube of side 200 about the origin: four vertices per face with their own
// texture coordinates and normals.
OptWriter cube_writer(void)
{
    static const float kFaces[6][3][3] = {
        // normal, u direction, v direction
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
    };
    const float h = 100;
    std::vector<float> xyz, uv, normals;
    std::vector<OptWriterFace> faces;
    for (int f = 0; f < 6; ++f) {
        const float* n = kFaces[f][0];
        const float* u = kFaces[f][1];
        const float* v = kFaces[f][2];
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        OptWriterFace face;
        for (int k = 0; k < 4; ++k) {
            for (int i = 0; i < 3; ++i) xyz.push_back(h * (n[i] + corners[k][0] * u[i] + corners[k][1] * v[i]));
            uv.push_back((corners[k][0] + 1) / 2);
            uv.push_back((corners[k][1] + 1) / 2);
            normals.insert(normals.end(), {n[0], n[1], n[2]});
            face.vertex[k] = face.uv[k] = face.normal[k] = f * 4 + k;
        }
        // The winding does not matter here: culling uses the face normal.
        for (int i = 0; i < 3; ++i) {
            face.face_normal[i] = n[i];
            face.texturing[i] = 2 * h * u[i];
            face.texturing[3 + i] = 2 * h * v[i];
        }
        faces.push_back(face);
    }
    OptWriter w;
    std::vector<uint8_t> texels, palette;
    checker(&texels, &palette);
    const int32_t mesh = w.group({w.vertices(xyz), w.uvs(uv), w.normals(normals), w.face_data(faces)});
    w.set_roots({w.texture("CUBE", 16, 16, texels, palette, {mesh})});
    return w;
}

// The object's rotation (1.15) for turns about y then x.
void set_rotation(float yaw, float pitch)
{
    const float cy = cosf(yaw), sy = sinf(yaw), cp = cosf(pitch), sp = sinf(pitch);
    // Rows: model x, y, z axes in eye space (row vectors: eye = model . M).
    const float m[9] = {cy, 0, -sy, sy * sp, cp, cy * sp, sy * cp, -sp, cy * cp};
    int32_t* out[9] = {&rotworldeyeA1, &rotworldeyeA2, &rotworldeyeA3, &rotworldeyeB1, &rotworldeyeB2,
                       &rotworldeyeB3, &rotworldeyeC1, &rotworldeyeC2, &rotworldeyeC3};
    for (int i = 0; i < 9; ++i) *out[i] = (int32_t)lrintf(m[i] * 32768.0f);
}

VekNativeOpt* s_model;

// The cube's model and the view, sun, light and object of the picture; false when the
// model does not parse.
bool set_up_scene(void)
{
    OptWriter writer = cube_writer();
    const std::vector<uint8_t> image = writer.build();
    auto* copy = (uint8_t*)malloc(image.size());
    if (!copy) return false;
    memcpy(copy, image.data(), image.size());
    char error[256] = "";
    VekNativeOpt* model = VekNativeOpt_FromImage(copy, image.size(), error, sizeof error);
    if (!model) {
        std::fprintf(stderr, "vek98_model_demo: the cube does not parse: %s\n", error);
        return false;
    }
    // The flight view: 640 x 480 at the surface's corner, the camera at the origin.
    perspFactor = 512;
    pixelswide = kWidth, pixelswidemin1 = kWidth - 1, halfpixelswide = kWidth / 2;
    pixelsdeep = kHeight, pixelsdeepmin1 = kHeight - 1, halfpixelsdeep = kHeight / 2;
    transfm2_screenyoffset = 0;
    displaycorner_columns = displaycorner_lines = 0;
    memset(&camera, 0, sizeof camera);
    worldeyeA1 = worldeyeB2 = worldeyeC3 = 32768;
    worldeyeA2 = worldeyeA3 = worldeyeB1 = worldeyeB3 = worldeyeC1 = worldeyeC2 = 0;
    set_rotation(0.6f, 0.45f);
    // The sun from the upper left, in model space; a local light near the front.
    rotlightX = 16000, rotlightY = 18000, rotlightZ = 21000;
    localLightCnt = 1;
    localLights[0][0] = -60, localLights[0][1] = -180, localLights[0][2] = -160, localLights[0][3] = 30;
    objecteyez = 700;
    VekObject& o = objects[1];
    memset(&o, 0, sizeof o);
    o.species = 30;
    o.pos[2] = 700;
    g_flightModelOverride = model;
    s_model = model;
    return true;
}

void tear_down_scene(void)
{
    g_flightModelOverride = nullptr;
    VekNativeOpt_Free(s_model);
    s_model = nullptr;
}

bool draw(std::vector<uint8_t>* rgba)
{
    if (!set_up_scene()) return false;
    VekObject& o = objects[1];
    const Vek98SceneBatchApi batch = {std3D_StartScene, std3D_LockExecuteBuffer, hashing_add_vertices,
                                      std3D_BeginInstructions, std3D_AddTriangles, std3D_ExecuteBuffer,
                                      std3D_EndScene};
    Vek98Scene_SetBatchApi(&batch);
    bool ok = std3D_ClearZBuffer() == 1;
    Vek98Scene_Initialize(1);
    Vek98FlightModel_DrawObject(&o);
    Vek98Scene_DrawVisibleFaces();
    Vek98Scene_SetBatchApi(nullptr);
    g_flightModelOverride = nullptr;
    std::vector<uint16_t> pixels((size_t)kWidth * kHeight);
    ok = ok && Nimbra_ReadRenderTargetPixels(g_lpRenderSurface->draw_target, pixels.data(), kWidth * 2, 3) == 1;
    rgba->assign(pixels.size() * 4, 255);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint16_t p = pixels[i];
        (*rgba)[i * 4] = (uint8_t)((p >> 11) << 3);
        (*rgba)[i * 4 + 1] = (uint8_t)(((p >> 5) & 63) << 2);
        (*rgba)[i * 4 + 2] = (uint8_t)((p & 31) << 3);
    }
    RenderTexture_ReleaseMissionCaches();
    tear_down_scene();
    return ok;
}

// A palette of a 6 x 6 x 6 colour cube and grey levels (6-bit levels).
void software_palette(void)
{
    for (int i = 0; i < 256; ++i) {
        uint8_t* p = &rtsvga2_vgapalette[i * 3];
        if (i < 216) {
            p[0] = (uint8_t)(i / 36 * 63 / 5), p[1] = (uint8_t)(i / 6 % 6 * 63 / 5), p[2] = (uint8_t)(i % 6 * 63 / 5);
        } else {
            p[0] = p[1] = p[2] = (uint8_t)((i - 216) * 63 / 39);
        }
    }
    Vek98RenderTexture_SyncFlightPalette();
}

// The cockpit's view mask: a panel over the lower left (rows from 300, columns below
// 260) and a frame 24 pixels wide along the bottom, as run lengths.
std::vector<uint8_t> cockpit_mask(void)
{
    std::vector<uint8_t> m;
    auto run = [&](int32_t n) {
        if (n <= 255) m.push_back((uint8_t)n);
        else if (n <= 510) m.push_back(0), m.push_back((uint8_t)(n - 255));
        else m.push_back(0), m.push_back(0), m.push_back((uint8_t)(n - 511));
    };
    for (int y = 0; y < kHeight; ++y) {
        if (y < 300) {
            m.push_back(0x01);
            run(kWidth);
        } else if (y < kHeight - 24) {
            m.push_back(0xFF);
            run(260), run(kWidth - 260);
        } else {
            m.push_back(0xFF);
            run(kWidth);
        }
    }
    return m;
}

bool draw_software(int32_t bpp, std::vector<uint8_t>* rgba, uint64_t* hash)
{
    software_palette();
    // The nearest palette entry of every 5-6-5 colour, for the 8-bit shade tables.
    std::vector<uint8_t> inverse(65536);
    for (uint32_t c = 0; c < 65536; ++c) {
        const int32_t r = (int32_t)(c >> 11) * 63 / 31, g = (int32_t)(c >> 5 & 63), b = (int32_t)(c & 31) * 63 / 31;
        int32_t best = 0, best_d = 1 << 30;
        for (int32_t i = 0; i < 256; ++i) {
            const uint8_t* p = &rtsvga2_vgapalette[i * 3];
            const int32_t d = (p[0] - r) * (p[0] - r) + (p[1] - g) * (p[1] - g) + (p[2] - b) * (p[2] - b);
            if (d < best_d) best_d = d, best = i;
        }
        inverse[c] = (uint8_t)best;
    }
    g_inversePaletteTable = inverse.data();
    g_useHardware3D = 0;
    g_flight16bppBytesPerPixel = bpp;
    std::vector<uint8_t> surface((size_t)kWidth * kHeight * bpp, 0);
    const std::vector<uint8_t> mask = cockpit_mask();
    std::vector<uint8_t> data(XTRANS2_DATA_BYTES, 0);
    memcpy(data.data() + 1000, mask.data(), mask.size());
    xtransdataptr = data.data();
    maskbufptr = 1000;
    xtrans2_videobaseptr = surface.data();
    g_surfacePitch = kWidth * bpp;
    g_flightSurfaceAlreadyLocked = 1;
    if (!set_up_scene()) return false;
    Vek98Scene_Initialize(1);
    Vek98FlightModel_DrawObject(&objects[1]);
    Vek98Scene_DrawVisibleFaces();
    // A target box around the cube, behind it (eye depth 2000), and one in front.
    Vek98Hud_DrawBoxInXTrans(200, 120, 240, 240, 215, 2000);
    Vek98Hud_DrawBoxInXTrans(280, 200, 80, 60, 230, 300);
    tear_down_scene();
    xtrans2_videobaseptr = nullptr;
    xtransdataptr = nullptr;
    g_inversePaletteTable = nullptr;
    g_flightSurfaceAlreadyLocked = 0;
    *hash = 0xcbf29ce484222325ull;
    for (uint8_t b : surface) *hash = (*hash ^ b) * 0x100000001b3ull;
    rgba->assign((size_t)kWidth * kHeight * 4, 255);
    for (size_t i = 0; i < (size_t)kWidth * kHeight; ++i) {
        uint8_t* out = &(*rgba)[i * 4];
        if (bpp == 1) {
            const uint8_t* p = &rtsvga2_vgapalette[surface[i] * 3];
            out[0] = (uint8_t)(p[0] * 4), out[1] = (uint8_t)(p[1] * 4), out[2] = (uint8_t)(p[2] * 4);
        } else {
            const uint16_t p = (uint16_t)(surface[2 * i] | surface[2 * i + 1] << 8);
            out[0] = (uint8_t)((p >> 11) << 3), out[1] = (uint8_t)(((p >> 5) & 63) << 2), out[2] = (uint8_t)((p & 31) << 3);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // No box ever waits for an answer: a fatal error ends the tool with exit code 1.
    Nimbra_SetHeadless("vek98_model_demo");
    std::string out;
    bool d3d = false, software = false;
    int32_t bpp = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::printf("%s"
                        "Draws a textured OPT cube, lit by the sun and one local light, through the VEK98\n"
                        "model walk and scene stage into a 640 x 480 PNG and prints a hash.\n"
                        "  --d3d           through the std3D layer into the emulated Direct3D device,\n"
                        "                  replayed on the GPU (the hash is of the staged vertices)\n"
                        "  --software      through the software span buffer and rasteriser under a\n"
                        "                  cockpit mask, with a target box (the hash is of the pixels)\n"
                        "  --bpp 8|16      the software surface's depth (default 8)\n"
                        "  --out FILE.png  the picture\n"
                        "  --help          prints this help\n",
                        kUsage);
            return 0;
        } else if (a == "--d3d") {
            d3d = true;
        } else if (a == "--software") {
            software = true;
        } else if (a == "--bpp" && i + 1 < argc) {
            const std::string v = argv[++i];
            if (v != "8" && v != "16") return usage("--bpp takes 8 or 16");
            bpp = v == "8" ? 1 : 2;
        } else if (a == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else {
            return usage(("unknown option " + a).c_str());
        }
    }
    if (d3d == software) return usage("give one of --d3d and --software");
    if (out.empty()) return usage("--out is required");
    if (software) {
        std::vector<uint8_t> rgba;
        uint64_t hash = 0;
        if (!draw_software(bpp, &rgba, &hash)) return 1;
        std::printf("software %d-bit\nhash %016llx\n", bpp * 8, (unsigned long long)hash);
        if (!VekTest_WritePngFile(out.c_str(), kWidth, kHeight, 4, rgba.data(), kWidth * 4)) {
            std::fprintf(stderr, "vek98_model_demo: %s cannot be written\n", out.c_str());
            return 1;
        }
        return 0;
    }
    Nimbra_SetPresentationHooks(Nimbra_PresentationHooks());
    if (!VekGpu_Begin(false)) {
        std::fprintf(stderr, "vek98_model_demo: the GPU cannot start: %s\n", VekGpu_LastError().c_str());
        return 1;
    }
    int rc = 1;
    g_flightWindowHandle = 1;
    if (!Vek98Display_Startup(511) || !g_useHardware3D) {
        std::fprintf(stderr, "vek98_model_demo: the Direct3D display cannot start: %s\n", Nimbra_RenderLastError());
    } else {
        std::vector<uint8_t> rgba;
        if (!draw(&rgba)) {
            std::fprintf(stderr, "vek98_model_demo: the frame failed: %s\n", Nimbra_RenderLastError());
        } else {
            std::printf("staged %u vertices\nhash %016llx\n", s_staged, (unsigned long long)s_hash);
            if (!VekTest_WritePngFile(out.c_str(), kWidth, kHeight, 4, rgba.data(), kWidth * 4))
                std::fprintf(stderr, "vek98_model_demo: %s cannot be written\n", out.c_str());
            else
                rc = 0;
        }
    }
    Vek98Display_Shutdown();
    std3D_DestroyDevice();
    std3D_Shutdown();
    NimbraDx5_Shutdown();
    Vek98FlightModel_ReleaseHyperspaceStreakModel();
    VekGpu_End();
    Nimbra_SetPresentationHooks(nullptr);
    return rc;
}
