// Arbitrary bytes as game-string text records (fields filled to the last byte, so
// strings without a terminator and escapes at the end occur) measured and recorded
// with a synthetic font: every read stays inside the records, the font and the
// palette, and every recorded glyph lies on the font's page.
#include "remaster/scene2d/vek_scene2d_canvas.h"
#include "remaster/scene2d/vek_scene2d_text.h"
#include "services/vek_snapshot.h"
#include "platform/nimbra_log.h"
#include "scene/draw_list2d.h"

#include <SDL.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

NimbraDrawList* s_list = nullptr;
std::vector<NimbraFontGlyph> s_glyphs;
VekScene2dFont s_fonts[VEK_SCENE2D_FONT_SLOTS];
uint32_t* s_palette = nullptr;

void require(bool condition, const char* what)
{
    if (!condition) {
        fprintf(stderr, "scene2d festring: %s\n", what);
        abort();
    }
}

int ignore_box(void*, int32_t, const char*, const char*) { return -1; }

void cleanup(void)
{
    NimbraDrawList_Destroy(s_list);
    free(s_palette);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    // Backgrounds need the GPU's white texture, which is not there: no error box.
    Nimbra_SetMessageBoxHook(ignore_box, nullptr);
    s_list = NimbraDrawList_Create(8192);
    s_glyphs.resize(200);
    for (size_t i = 0; i < s_glyphs.size(); ++i)
        s_glyphs[i] = NimbraFontGlyph{(uint16_t)(i % 16 * 8), (uint16_t)(i / 16 * 8), (uint16_t)(i % 3 ? 8 : 0), 8,
                                      (uint16_t)(i % 5 ? 9 : 0)};
    std::memset(s_fonts, 0, sizeof(s_fonts));
    for (int i = 0; i < VEK_SCENE2D_FONT_SLOTS; i += 3) {
        s_fonts[i].texture = reinterpret_cast<NimbraTexture*>((uintptr_t)0x1000);
        s_fonts[i].page_width = 128;
        s_fonts[i].page_height = 128;
        s_fonts[i].line_height = i == 3 ? 0 : 8;
        s_fonts[i].first_code = (uint16_t)(30 + i);
        s_fonts[i].glyph_count = (uint16_t)(200 - 30 * i);
        s_fonts[i].glyphs = s_glyphs.data();
        s_fonts[i].loaded = 1;
    }
    // Exactly 256 entries, so a colour index past the palette is caught.
    s_palette = (uint32_t*)malloc(256 * sizeof(uint32_t));
    for (uint32_t i = 0; i < 256; ++i) s_palette[i] = i * 0x010203u;
    atexit(cleanup);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t record_size = sizeof(VekSnapshotUiText);
    const size_t count = size / record_size < 8 ? size / record_size : 8;
    if (count == 0) return 0;
    // Records on the heap at their exact size, so reading past the last one is caught.
    VekSnapshotUiText* records = (VekSnapshotUiText*)malloc(count * record_size);
    std::memcpy(records, data, count * record_size);
    const float* tail = (const float*)(data + count * record_size);
    const size_t floats = (size - count * record_size) / sizeof(float);

    VekScene2dTextSpace space = VEK_SCENE2D_TEXT_SPACE_CLASSIC_VGA;
    if (floats >= 3) {
        space.units_x = tail[0];
        space.units_y = tail[1];
        space.spacing = tail[2];
    }
    for (size_t i = 0; i < count; ++i) {
        std::vector<char> text(records[i].text, records[i].text + sizeof(records[i].text));
        text.push_back('\0');
        const float width = VekScene2dText_MeasureFestringClassic(&s_fonts[i % VEK_SCENE2D_FONT_SLOTS], &space,
                                                                  text.data());
        (void)width;
    }
    NimbraDrawList_Begin(s_list, nullptr, 1920, 1080, 0, nullptr);
    VekScene2dCanvas canvas;
    VekScene2dCanvas_Begin(&canvas, s_list, 1920, 1080);
    if (floats >= 7) VekScene2dCanvas_SetOutputTransform(&canvas, tail[3], tail[4], tail[5], tail[6], 1920, 1080);
    VekScene2dTextLayout layout;
    VekScene2dText_LayoutInit(&layout, 1920, 1080, &space);
    VekScene2dText_RecordFestringUiText(&canvas, &layout, s_fonts, VEK_SCENE2D_FONT_SLOTS, records, (int32_t)count,
                                        s_palette);
    VekScene2dText_RecordUiText(&canvas, &layout, s_fonts, VEK_SCENE2D_FONT_SLOTS, records, (int32_t)count,
                                s_palette);
    for (int32_t i = 0; i < s_list->record_count; ++i) {
        const NimbraDrawListRecord& r = s_list->records[i];
        for (int k = 0; k < 4; ++k)
            require(r.payload.sprite.uv[k] >= 0.0f && r.payload.sprite.uv[k] <= 1.0f, "glyphs lie on the page");
    }
    free(records);
    return 0;
}
