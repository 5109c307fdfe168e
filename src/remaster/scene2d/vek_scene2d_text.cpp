/*
 * Draws the game's text records with bitmap fonts and manages the numbered slots that hold those
 * fonts. A font enters its slot at once through the Load calls, or later as a pending page that is
 * prepared, decoded on a thread and finally uploaded with a command buffer. compose copies the
 * slots into the fonts table that drawing and measuring read, so it has to follow a change to a
 * slot. Recording builds a canvas and a layout, then picks a font, sets the clip and draws
 * background and glyphs for the records. Plain text switches colour with bytes 1 and 2, festrings
 * with 254 and brackets.
 */
#include "remaster/scene2d/vek_scene2d_text.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "services/vek_snapshot.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_thread.h"
#include "remaster/scene2d/vek_scene2d_canvas.h"
#include "remaster/scene2d/vek_scene2d_viewport.h"
#include "scene/draw_list2d.h"

// The space that VekScene2dText_LayoutInit falls back to when the caller passes none.
const VekScene2dTextSpace VEK_SCENE2D_TEXT_SPACE_CLASSIC_VGA = {320, 200, 9.0f, 10.8f, 1.0f, 0};

namespace {

// In a festring this byte is followed by a palette index, which is consumed with it and not drawn.
const uint8_t kEscapeColour = 254;
// In festrings the brackets step the colour index and have no glyph. In plain text they are
// ordinary characters.
const uint8_t kColourUp = '[';
const uint8_t kColourDown = ']';

// Gives zero for a divisor that is zero, negative or NaN, so an empty font page or a space without
// size leads to zero scales instead of infinities.
float ratio(float a, float b) { return b > 0.0f ? a / b : 0.0f; }

// The standard sRGB decoding curve, with its straight part near black. Byte 255 gives 1.0 and byte
// 128 about 0.216.
float srgb_to_linear(uint32_t byte)
{
    const float c = (float)byte / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

const NimbraFontGlyph* glyph_of(const VekScene2dFont* font, uint8_t byte)
{
    // The end of the range is computed in 32 bits because it can exceed a byte: a first code of 32
    // with 224 glyphs ends at 256. An empty slot has no glyph array and is caught by the first
    // test.
    if (!font->glyphs || byte < font->first_code || (uint32_t)byte >= (uint32_t)font->first_code + font->glyph_count)
        return nullptr;
    return &font->glyphs[byte - font->first_code];
}

// A glyph with an image but no advance counts as not drawable too.
bool drawable(const NimbraFontGlyph* g) { return g->width > 0 && g->height > 0 && g->advance > 0; }

// A record's text ends at its terminator or at the end of its field, whichever
// comes first.
size_t record_length(const VekSnapshotUiText* record) { return strnlen(record->text, sizeof(record->text)); }

// An empty clip means no clip here, so the text is drawn unclipped. Paint commands treat an empty
// clip the opposite way and draw nothing.
bool has_clip(const VekSnapshotUiText* r) { return r->clip_left < r->clip_right && r->clip_top < r->clip_bottom; }

// Sets the canvas scissor from the record's clip (none without one); false when an
// edge cannot be mapped, which ends the recording call.
bool apply_clip(VekScene2dCanvas* canvas, const VekScene2dTextLayout* layout, const VekSnapshotUiText* r)
{
    if (!has_clip(r)) {
        VekScene2dCanvas_SetScissor(canvas, nullptr);
        return true;
    }
    NimbraRect rect;
    if (!VekScene2dText_ScissorFromClip(layout, r->clip_left, r->clip_top, r->clip_right, r->clip_bottom, &rect))
        return false;
    VekScene2dCanvas_SetScissor(canvas, &rect);
    return true;
}

// The x position keeps its fraction, while pen_y_of rounds to a whole pixel.
float pen_x_of(const VekScene2dTextLayout* layout, const VekSnapshotUiText* r)
{
    return layout->origin_x + (float)r->x * layout->position_scale_x;
}

float pen_y_of(const VekScene2dTextLayout* layout, const VekSnapshotUiText* r)
{
    // Adding 0.5 before the floor rounds to the nearest pixel, so 100.4 gives 100 and 100.5 gives
    // 101. Background and glyphs both use this value and so start on the same row.
    return std::floor(layout->origin_y + (float)r->y * layout->position_scale_y + 0.5f);
}

// Width in texels of a string: the advances of the glyphs inside the font's range,
// plus the letter spacing (in texels) between them. With `escapes`, 254 skips itself
// and its colour byte and the brackets are not measured; otherwise bytes 1 and 2
// are colour switches and not measured.
float measure_texels(const VekScene2dFont* font, const VekScene2dTextLayout* layout, const char* text, size_t length,
                     bool escapes)
{
    // The layout keeps the spacing in output pixels, but this sum is in texels and the caller
    // scales it later. A spacing of 4 pixels at a glyph scale of 4/9 becomes 9 texels.
    const float spacing = ratio(layout->letter_spacing, layout->glyph_scale_x);
    float total = 0.0f;
    bool first = true;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = (uint8_t)text[i];
        if (escapes) {
            if (c == kEscapeColour) {
                // Steps over the colour byte. With a 254 in the last position this moves past the
                // end and the loop stops.
                ++i;
                continue;
            }
            if (c == kColourUp || c == kColourDown) continue;
        } else if (c == 1 || c == 2) {
            continue;
        }
        const NimbraFontGlyph* g = glyph_of(font, c);
        if (!g) continue;
        // Added in front of the second and later glyphs, so the width has no spacing after the
        // last one.
        if (!first) total += spacing;
        total += (float)g->advance;
        first = false;
    }
    return total;
}

void add_glyph(VekScene2dCanvas* canvas, const VekScene2dTextLayout* layout, const VekScene2dFont* font,
               const NimbraFontGlyph* g, float x, float y, const float colour[4])
{
    NimbraDrawListSprite s;
    std::memset(&s, 0, sizeof(s));
    s.texture = font->texture;
    const float pw = (float)font->page_width, ph = (float)font->page_height;
    // Turns the glyph's texel rectangle into fractions of the page: a glyph 16 texels wide at x =
    // 64 on a 256-texel page runs from 0.25 to 0.3125.
    s.uv[0] = ratio((float)g->x, pw);
    s.uv[1] = ratio((float)g->y, ph);
    s.uv[2] = ratio((float)(g->x + g->width), pw);
    s.uv[3] = ratio((float)(g->y + g->height), ph);
    s.dest[0] = x;
    s.dest[1] = y;
    s.dest[2] = (float)g->width * layout->glyph_scale_x;
    s.dest[3] = (float)g->height * layout->glyph_scale_y;
    std::memcpy(s.tint, colour, sizeof(s.tint));
    s.blend = NIMBRA_DRAW_BLEND_PREMULTIPLIED;
    s.filter = NIMBRA_DRAW_FILTER_LINEAR;
    VekScene2dCanvas_AddSprite(canvas, &s);
}

// Draws the glyph of one byte at the pen, after its two shadow copies when a shadow
// colour is given, and returns the pen's x after it. A byte outside the font draws
// nothing and does not move the pen; a glyph without image moves it by its advance.
float draw_byte(VekScene2dCanvas* canvas, const VekScene2dTextLayout* layout, const VekScene2dFont* font, uint8_t c,
                float pen_x, float pen_y, const float colour[4], const float* shadow)
{
    const NimbraFontGlyph* g = glyph_of(font, c);
    if (!g) return pen_x;
    if (!drawable(g)) return pen_x + (float)g->advance * layout->glyph_scale_x;
    // One copy is shifted sideways and one down, both drawn before the glyph so that it covers
    // them. There is no diagonal copy.
    if (shadow) {
        add_glyph(canvas, layout, font, g, pen_x + layout->shadow_x, pen_y, shadow);
        add_glyph(canvas, layout, font, g, pen_x, pen_y + layout->shadow_y, shadow);
    }
    add_glyph(canvas, layout, font, g, pen_x, pen_y, colour);
    return pen_x + (float)g->advance * layout->glyph_scale_x + layout->letter_spacing;
}

// Fills the background of a record whose slot has a line height, when its measured
// width is above 0.
void record_background(VekScene2dCanvas* canvas, const VekScene2dTextLayout* layout, const VekScene2dFont* font,
                       const VekSnapshotUiText* r, const uint32_t* palette, bool escapes)
{
    if (!r->background || font->line_height <= 0) return;
    const float total = measure_texels(font, layout, r->text, record_length(r), escapes);
    // Text made up of control bytes or characters the font lacks measures zero and gets no
    // background.
    if (!(total > 0.0f)) return;
    float colour[4];
    VekScene2dText_PaletteColour(palette, r->background_colour, colour);
    // The box starts at the same pen position as the glyphs. Multiplying the texel width by the
    // glyph scale brings it back to output pixels.
    VekScene2dCanvas_AddFill(canvas, pen_x_of(layout, r), pen_y_of(layout, r), total * layout->glyph_scale_x,
                             (float)font->line_height * layout->glyph_scale_y, colour,
                             NIMBRA_DRAW_BLEND_PREMULTIPLIED);
}

// Rebuilds the whole table from the slots. The texture and glyph pointers are borrowed from the
// atlases, so entries go stale once a slot is released, until this runs again.
void compose(VekScene2dTextRenderer* renderer)
{
    for (int32_t i = 0; i < VEK_SCENE2D_FONT_SLOTS; ++i) {
        const NimbraFontAtlas& a = renderer->slots[i];
        VekScene2dFont& f = renderer->fonts[i];
        // An empty slot is left with loaded = 0, which is what makes VekScene2dText_FontSlot fall
        // back.
        std::memset(&f, 0, sizeof(f));
        if (!a.loaded) continue;
        f.texture = a.page;
        f.page_width = a.page_width;
        f.page_height = a.page_height;
        f.line_height = a.line_height;
        f.first_code = a.first_code;
        f.glyph_count = a.glyph_count;
        f.glyphs = a.glyphs;
        f.loaded = 1;
    }
}

bool can_record(VekScene2dTextRenderer* renderer, NimbraDrawList* list, int32_t output_width, int32_t output_height,
                const VekSnapshotUiText* records, int32_t count, const uint32_t* palette)
{
    return renderer && list && records && count > 0 && palette && output_width > 0 && output_height > 0;
}

bool valid_slot(int32_t slot) { return slot >= 0 && slot < VEK_SCENE2D_FONT_SLOTS; }

// The slot the rule gives before any fallback.
int32_t asked_slot(uint8_t style, uint8_t font_id)
{
    if (style == 1) return 4;
    if (style == 2) return font_id == 4 ? 6 : 5;
    return font_id;
}

// Runs on the worker thread and works on its own pending entry. The flag is stored after the
// decode has returned, so a thread that sees it set knows the work is over. It is set after a
// failed decode too, so such a page does not wait forever.
int32_t decode_page(void* argument)
{
    VekScene2dPendingFont* pending = (VekScene2dPendingFont*)argument;
    const int32_t ok = NimbraFontPage_Decode(pending->page);
    Nimbra_AtomicStore(&pending->decoded, 1);
    return ok;
}

// Waits for the slot's decoding thread, if one runs.
void join_decoder(VekScene2dPendingFont* pending)
{
    if (!pending->thread) return;
    (void)Nimbra_ThreadJoin(pending->thread);
    // Cleared so that the same thread is not joined twice.
    pending->thread = nullptr;
}

// Forgets the page a slot waits for.
void drop_pending(VekScene2dTextRenderer* renderer, int32_t slot)
{
    VekScene2dPendingFont& pending = renderer->pending[slot];
    // The join comes first because the thread still uses the page and writes the decoded flag in
    // this entry. Discarding or resetting earlier would pull both away while it runs.
    join_decoder(&pending);
    NimbraFontPage_Discard(pending.page);
    // Resets page, thread and flag together, ready for another font in this slot.
    pending = VekScene2dPendingFont{};
}

// The slot's page, decoded now or by its thread, uploaded into the slot on `cmd`.
void finish_pending(VekScene2dTextRenderer* renderer, int32_t slot, NimbraCommandBuffer* cmd)
{
    VekScene2dPendingFont& pending = renderer->pending[slot];
    // When no thread was started this does nothing, and the page reaches the finish call
    // undecoded. When one is still running, the caller waits here for the whole decode.
    join_decoder(&pending);
    (void)NimbraFontPage_Finish(pending.page, &renderer->slots[slot], cmd);
    // The slot counts as pending as long as page is set, so this entry must be cleared or the page
    // would be finished a second time.
    pending = VekScene2dPendingFont{};
    compose(renderer);
}

} // namespace

VekScene2dTextRenderer* VekScene2dTextRenderer_Init(NimbraCommandBuffer* cmd, uint32_t crawl_format,
                                                    const char* font8_path)
{
    VekScene2dTextRenderer* renderer = (VekScene2dTextRenderer*)calloc(1, sizeof(VekScene2dTextRenderer));
    if (!renderer) {
        Nimbra_RequestFatalRendererError("text renderer allocation");
        return nullptr;
    }
    renderer->crawl_format = crawl_format;
    // Without a path slot 0 stays empty and creation goes on. With a path, a failed load makes the
    // whole creation fail, since slot 0 is the fallback for the others.
    if (font8_path && !NimbraFontAtlas_Load(&renderer->slots[0], cmd, font8_path)) {
        free(renderer);
        return nullptr;
    }
    renderer->crawl_list = NimbraDrawList_Create(VEK_SCENE2D_CRAWL_CAPACITY);
    if (!renderer->crawl_list) {
        Nimbra_RequestFatalRendererError("text renderer resource creation");
        // Slot 0 may already hold an atlas by now, so it is released before the renderer's memory
        // goes.
        NimbraFontAtlas_Release(&renderer->slots[0]);
        free(renderer);
        return nullptr;
    }
    compose(renderer);
    return renderer;
}

void VekScene2dTextRenderer_Shutdown(VekScene2dTextRenderer* renderer)
{
    if (!renderer) return;
    // Comes before the rest because running decoders hold pointers into the renderer's pending
    // array, which is freed below.
    for (int32_t slot = 0; slot < VEK_SCENE2D_FONT_SLOTS; ++slot) drop_pending(renderer, slot);
    for (NimbraFontAtlas& slot : renderer->slots) NimbraFontAtlas_Release(&slot);
    Nimbra_DestroyRenderTarget(renderer->crawl_target);
    NimbraDrawList_Destroy(renderer->crawl_list);
    free(renderer);
}

int VekScene2dTextRenderer_LoadFont(VekScene2dTextRenderer* renderer, NimbraCommandBuffer* cmd, int32_t slot,
                                    const char* base_path)
{
    if (!renderer || !valid_slot(slot)) return 0;
    // A page still waiting for this slot is dropped first. Otherwise a later upload would replace
    // the font loaded here with the older request.
    drop_pending(renderer, slot);
    NimbraFontAtlas_Release(&renderer->slots[slot]);
    const int ok = base_path ? NimbraFontAtlas_Load(&renderer->slots[slot], cmd, base_path) : 0;
    // Runs whether or not the load worked, because the table still points into the atlas released
    // above.
    compose(renderer);
    return ok;
}

int VekScene2dTextRenderer_LoadFontVfs(VekScene2dTextRenderer* renderer, NimbraCommandBuffer* cmd, int32_t slot,
                                       NimbraVfs* vfs, int32_t root, const char* base_path, uint64_t size_limit)
{
    if (!renderer || !valid_slot(slot)) return 0;
    // Same order as VekScene2dTextRenderer_LoadFont: drop the waiting page, release the old atlas,
    // load, then rebuild the table.
    drop_pending(renderer, slot);
    NimbraFontAtlas_Release(&renderer->slots[slot]);
    const int ok = NimbraFontAtlas_LoadVfs(&renderer->slots[slot], cmd, vfs, root, base_path, size_limit);
    compose(renderer);
    return ok;
}

int VekScene2dTextRenderer_LoadFontRgba8(VekScene2dTextRenderer* renderer, NimbraCommandBuffer* cmd, int32_t slot,
                                         const NimbraFontAtlasRgba8Desc* desc)
{
    if (!renderer || !valid_slot(slot)) return 0;
    // An atlas given as pixel data replaces a waiting page as well, so the most recent request for
    // a slot wins.
    drop_pending(renderer, slot);
    NimbraFontAtlas_Release(&renderer->slots[slot]);
    const int ok = NimbraFontAtlas_InitRgba8(&renderer->slots[slot], cmd, desc);
    compose(renderer);
    return ok;
}

int VekScene2dTextRenderer_LoadFontLater(VekScene2dTextRenderer* renderer, int32_t slot, const char* base_path)
{
    if (!renderer || !valid_slot(slot)) return 0;
    drop_pending(renderer, slot);
    NimbraFontAtlas_Release(&renderer->slots[slot]);
    // The old font disappears at once, not when the new page arrives. Until then text that asks
    // for this slot is drawn with slot 0.
    compose(renderer);
    renderer->pending[slot].page = base_path ? NimbraFontPage_Prepare(base_path) : nullptr;
    // Returns 1 when a page was prepared. Nothing is decoded or uploaded yet; that takes
    // StartDecoding with UploadDecoded, or PrepareFonts.
    return renderer->pending[slot].page ? 1 : 0;
}

void VekScene2dTextRenderer_StartDecoding(VekScene2dTextRenderer* renderer)
{
    if (!renderer) return;
    for (VekScene2dPendingFont& pending : renderer->pending) {
        // Pages with a thread or a finished decode are skipped, so repeated calls do not start a
        // page twice. The thread gets the address of the array entry, which has to stay in place
        // until the join.
        if (pending.page && !pending.thread && !Nimbra_AtomicLoad(&pending.decoded))
            pending.thread = Nimbra_ThreadCreate("vek-font-decode", decode_page, &pending);
    }
}

bool VekScene2dTextRenderer_PageDecoded(const VekScene2dTextRenderer* renderer)
{
    if (!renderer) return false;
    for (const VekScene2dPendingFont& pending : renderer->pending) {
        // Asks for a thread as well as the flag, the same test as in UploadDecoded, so true here
        // means that call has a page to upload.
        if (pending.page && pending.thread && Nimbra_AtomicLoad(&pending.decoded)) return true;
    }
    return false;
}

bool VekScene2dTextRenderer_UploadDecoded(VekScene2dTextRenderer* renderer, NimbraCommandBuffer* cmd)
{
    if (!renderer || !cmd) return false;
    for (int32_t slot = 0; slot < VEK_SCENE2D_FONT_SLOTS; ++slot) {
        const VekScene2dPendingFont& pending = renderer->pending[slot];
        if (pending.page && pending.thread && Nimbra_AtomicLoad(&pending.decoded)) {
            // The flag is already set, so the join inside waits for the thread to exit and not for
            // decoding.
            finish_pending(renderer, slot, cmd);
            // Stops after one page, lowest slot first. A caller that wants more calls again, which
            // allows the uploads to be spread over several frames.
            return true;
        }
    }
    return false;
}

void VekScene2dTextRenderer_PrepareFonts(VekScene2dTextRenderer* renderer, NimbraCommandBuffer* cmd, uint32_t mask)
{
    if (!renderer || !cmd) return;
    for (int32_t slot = 0; slot < VEK_SCENE2D_FONT_SLOTS; ++slot) {
        // Bit n of the mask selects slot n, so 0x11 asks for slots 0 and 4. Unlike UploadDecoded
        // this does not test the flag: it waits for a running decoder, or has the page decoded in
        // place, so the fonts are ready on return.
        if ((mask >> slot) & 1u && renderer->pending[slot].page) finish_pending(renderer, slot, cmd);
    }
}

uint32_t VekScene2dTextRenderer_PendingFonts(const VekScene2dTextRenderer* renderer)
{
    uint32_t mask = 0;
    for (int32_t slot = 0; renderer && slot < VEK_SCENE2D_FONT_SLOTS; ++slot) {
        // Uses the same bit layout that PrepareFonts takes, so the two masks can be combined.
        if (renderer->pending[slot].page) mask |= 1u << slot;
    }
    return mask;
}

const VekScene2dFont* VekScene2dTextRenderer_ComposeFonts(VekScene2dTextRenderer* renderer, int32_t* count)
{
    if (count) *count = renderer ? VEK_SCENE2D_FONT_SLOTS : 0;
    if (!renderer) return nullptr;
    compose(renderer);
    // The array belongs to the renderer and is rewritten by later calls that compose, so callers
    // should not keep it across font changes.
    return renderer->fonts;
}

void VekScene2dTextRenderer_SetCrawlTint(VekScene2dTextRenderer* renderer, int32_t enabled, float red, float green,
                                         float blue)
{
    if (!renderer) return;
    renderer->crawl_tint_enabled = enabled ? 1 : 0;
    renderer->crawl_tint[0] = red;
    renderer->crawl_tint[1] = green;
    renderer->crawl_tint[2] = blue;
}

int32_t VekScene2dText_FontSlot(const VekScene2dFont* fonts, int32_t font_count, uint8_t style, uint8_t font_id)
{
    if (!fonts || font_count <= 0) return -1;
    int32_t slot = asked_slot(style, font_id);
    // A slot beyond the table or without a font falls back to slot 0. Style 2 with font 4 asks for
    // 6 and gets 0 while slot 6 is empty.
    if (slot >= font_count || !fonts[slot].loaded) slot = 0;
    // Gives -1 when the choice ended at slot 0 and that is empty too. A loaded slot other than 0
    // is accepted even when slot 0 has no font.
    return fonts[0].loaded || slot != 0 ? slot : -1;
}

uint32_t VekScene2dText_SlotsOf(const VekSnapshotUiText* records, int32_t count)
{
    // Slot 0 is where any of them falls back to.
    uint32_t mask = records && count > 0 ? 1u : 0u;
    for (int32_t i = 0; records && i < count; ++i) {
        const int32_t slot = asked_slot(records[i].kind, records[i].font_id);
        // Whether the slot has a font is not looked at, since the mask is meant to name fonts
        // still to be prepared. One record of style 1 gives bits 0 and 4, which is 0x11.
        if (valid_slot(slot)) mask |= 1u << slot;
    }
    return mask;
}

float VekScene2dTextRenderer_MeasureFestringClassic(VekScene2dTextRenderer* renderer, uint8_t style, uint8_t font_id,
                                                    const VekScene2dTextSpace* space, const char* text)
{
    // The font number is checked before the style is applied, so a number above 6 measures zero
    // even for styles that would pick a fixed slot.
    if (!renderer || font_id > 6) return 0.0f;
    compose(renderer);
    const int32_t slot = VekScene2dText_FontSlot(renderer->fonts, VEK_SCENE2D_FONT_SLOTS, style, font_id);
    if (slot < 0) return 0.0f;
    return VekScene2dText_MeasureFestringClassic(&renderer->fonts[slot], space, text);
}

float VekScene2dText_MeasureFestringClassic(const VekScene2dFont* font, const VekScene2dTextSpace* space,
                                            const char* text)
{
    if (!font || !text) return 0.0f;
    // a is the number of texels per source unit and b the spacing in texels; both are 9 without a
    // space. The result is in source units: two glyphs with an advance of 18 measure (18 + 9 + 18)
    // / 9 = 5.
    float a = 9.0f, b = 9.0f;
    if (space) {
        a = space->units_x;
        // Leaves before a is used as the divisor at the end.
        if (!(a > 0.0f)) return 0.0f;
        b = space->spacing * a;
    }
    float total = 0.0f;
    bool first = true;
    for (const uint8_t* p = (const uint8_t*)text; *p; ++p) {
        if (*p == kEscapeColour) {
            // A 254 right before the terminator has no colour byte. Skipping two bytes there would
            // run past the end of the string.
            if (!p[1]) break;
            ++p;
            continue;
        }
        if (*p == kColourUp || *p == kColourDown) continue;
        const NimbraFontGlyph* g = glyph_of(font, *p);
        if (!g) continue;
        if (!first) total += b;
        total += (float)g->advance;
        first = false;
    }
    return total / a;
}

void VekScene2dText_LayoutInit(VekScene2dTextLayout* layout, int32_t output_width, int32_t output_height,
                               const VekScene2dTextSpace* space)
{
    if (!layout) return;
    std::memset(layout, 0, sizeof(*layout));
    // The layout stays zeroed in this case, so its scales and content size are zero.
    if (output_width <= 0 || output_height <= 0) return;
    if (!space) space = &VEK_SCENE2D_TEXT_SPACE_CLASSIC_VGA;
    // Starts as the whole output and is narrowed to a 4:3 area unless the space asks for the full
    // frame or has no source size.
    int32_t rect[4] = {0, 0, output_width, output_height};
    if (space->full_frame != 1 && space->source_width > 0 && space->source_height > 0)
        (void)VekScene2dViewport_ComputeFullHeightRect(output_width, output_height, 4, 3, rect);
    layout->content_x = rect[0];
    layout->content_y = rect[1];
    layout->content_width = rect[2];
    layout->content_height = rect[3];
    layout->source_width = space->source_width;
    layout->source_height = space->source_height;
    // Output pixels per source unit, used for positions and spacing. Dividing by the units below
    // gives output pixels per font texel.
    const float px = ratio((float)rect[2], (float)space->source_width);
    const float py = ratio((float)rect[3], (float)space->source_height);
    layout->position_scale_x = px;
    layout->position_scale_y = py;
    // On a 1280x960 content area with a 320x200 source, px is 4 and py is 4.8. Units of 9 and 10.8
    // then both give a scale of 4/9, so glyphs keep their proportions although source pixels are
    // taller than wide.
    layout->glyph_scale_x = ratio(px, space->units_x);
    layout->glyph_scale_y = ratio(py, space->units_y);
    layout->letter_spacing = space->spacing * px;
    // Shadow offsets are rounded to whole pixels: scales of 4 and 4.8 give offsets of 4 and 5.
    layout->shadow_x = std::floor(px + 0.5f);
    layout->shadow_y = std::floor(py + 0.5f);
    layout->origin_x = (float)rect[0];
    layout->origin_y = (float)rect[1];
}

bool VekScene2dText_ScissorFromClip(const VekScene2dTextLayout* layout, int32_t left, int32_t top, int32_t right,
                                    int32_t bottom, NimbraRect* out)
{
    if (!layout || !out) return false;
    int32_t x0, y0, x1, y1;
    // Uses the layout's content area and source size, so clips follow the same placement as the
    // text. When an edge cannot be mapped, out is left unwritten.
    if (!VekScene2dViewport_MapEdge(layout->content_x, layout->content_width, layout->source_width, left, &x0) ||
        !VekScene2dViewport_MapEdge(layout->content_y, layout->content_height, layout->source_height, top, &y0) ||
        !VekScene2dViewport_MapEdge(layout->content_x, layout->content_width, layout->source_width, right, &x1) ||
        !VekScene2dViewport_MapEdge(layout->content_y, layout->content_height, layout->source_height, bottom, &y1))
        return false;
    *out = NimbraRect{x0, y0, (int32_t)((int64_t)x1 - x0), (int32_t)((int64_t)y1 - y0)};
    return true;
}

void VekScene2dText_PaletteColour(const uint32_t* palette, uint8_t index, float out[4])
{
    // A missing palette gives opaque black. Alpha is 1, so the colour can be used with
    // premultiplied blending as it is.
    const uint32_t entry = palette ? palette[index] : 0u;
    out[0] = srgb_to_linear((entry >> 16) & 0xFFu);
    out[1] = srgb_to_linear((entry >> 8) & 0xFFu);
    out[2] = srgb_to_linear(entry & 0xFFu);
    out[3] = 1.0f;
}

float VekScene2dText_RecordRun(VekScene2dCanvas* canvas, const VekScene2dTextLayout* layout,
                               const VekScene2dFont* font, float pen_x, float pen_y, const char* text,
                               size_t length, const float normal[4], const float bold[4], const float* shadow)
{
    if (!canvas || !layout || !font || !text || !normal || !bold) return pen_x;
    // A run begins in the normal colour; byte 2 switches to bold and byte 1 back. The switches
    // neither draw nor move the pen, and the shadow keeps its colour across them.
    const float* colour = normal;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = (uint8_t)text[i];
        if (c == 1) {
            colour = normal;
            continue;
        }
        if (c == 2) {
            colour = bold;
            continue;
        }
        pen_x = draw_byte(canvas, layout, font, c, pen_x, pen_y, colour, shadow);
    }
    return pen_x;
}

void VekScene2dText_RecordUiText(VekScene2dCanvas* canvas, const VekScene2dTextLayout* layout,
                                 const VekScene2dFont* fonts, int32_t font_count, const VekSnapshotUiText* records,
                                 int32_t count, const uint32_t* palette)
{
    if (!canvas || !layout || !fonts || !records || !palette) return;
    for (int32_t i = 0; i < count; ++i) {
        const VekSnapshotUiText* r = &records[i];
        const int32_t slot = VekScene2dText_FontSlot(fonts, font_count, r->kind, r->font_id);
        // No usable font, not even the fallback, skips this record and goes on with the next.
        if (slot < 0) continue;
        const VekScene2dFont* font = &fonts[slot];
        if (!apply_clip(canvas, layout, r)) return;
        // Drawn right before the record's own glyphs, so a later record's background can cover
        // earlier text. The festring version avoids this with a separate pass.
        record_background(canvas, layout, font, r, palette, false);
        float normal[4], bold[4], shadow[4];
        VekScene2dText_PaletteColour(palette, r->colour, normal);
        VekScene2dText_PaletteColour(palette, r->bold_colour, bold);
        VekScene2dText_PaletteColour(palette, r->shadow_colour, shadow);
        (void)VekScene2dText_RecordRun(canvas, layout, font, pen_x_of(layout, r), pen_y_of(layout, r), r->text,
                                       record_length(r), normal, bold, r->shadow ? shadow : nullptr);
    }
    VekScene2dCanvas_SetScissor(canvas, nullptr);
}

void VekScene2dText_RecordFestringUiText(VekScene2dCanvas* canvas, const VekScene2dTextLayout* layout,
                                         const VekScene2dFont* fonts, int32_t font_count,
                                         const VekSnapshotUiText* records, int32_t count, const uint32_t* palette)
{
    if (!canvas || !layout || !fonts || !records || !palette) return;
    // First pass, backgrounds alone. Having them all down before the glyphs keeps one record's box
    // from hiding the text of another.
    for (int32_t i = 0; i < count; ++i) {
        const VekSnapshotUiText* r = &records[i];
        if (!r->text[0] || !r->background) continue;
        const int32_t slot = VekScene2dText_FontSlot(fonts, font_count, r->kind, r->font_id);
        if (slot < 0 || fonts[slot].line_height <= 0) continue;
        if (!apply_clip(canvas, layout, r)) return;
        record_background(canvas, layout, &fonts[slot], r, palette, true);
    }
    // Second pass, the glyphs. It picks slot and clip afresh, because the scissor left by the
    // first pass belongs to another record.
    for (int32_t i = 0; i < count; ++i) {
        const VekSnapshotUiText* r = &records[i];
        if (!r->text[0]) continue;
        const int32_t slot = VekScene2dText_FontSlot(fonts, font_count, r->kind, r->font_id);
        if (slot < 0) continue;
        const VekScene2dFont* font = &fonts[slot];
        if (!apply_clip(canvas, layout, r)) return;
        // The index is kept next to the colour because brackets step from the current index. It
        // starts over from the record's colour for the next record.
        uint8_t index = r->colour;
        float colour[4];
        VekScene2dText_PaletteColour(palette, index, colour);
        float pen_x = pen_x_of(layout, r);
        const float pen_y = pen_y_of(layout, r);
        const size_t length = record_length(r);
        for (size_t k = 0; k < length; ++k) {
            const uint8_t c = (uint8_t)r->text[k];
            if (c == kEscapeColour) {
                // A 254 at the end has no colour byte: the string ends there.
                if (k + 1 >= length) break;
                // Sets the index outright, so brackets that follow step from this value.
                index = (uint8_t)r->text[++k];
                VekScene2dText_PaletteColour(palette, index, colour);
                continue;
            }
            // Starting at 10, two opening brackets give 12. Starting at 211, an opening bracket
            // gives 212 and another one leads back to 211; the closing bracket flips the same
            // pair.
            if (c == kColourUp || c == kColourDown) {
                // 211 and 212 swap; elsewhere one step, held inside the palette.
                if (c == kColourUp)
                    index = index == 212 ? 211 : (index == 255 ? 255 : (uint8_t)(index + 1));
                else
                    index = index == 211 ? 212 : (index == 0 ? 0 : (uint8_t)(index - 1));
                VekScene2dText_PaletteColour(palette, index, colour);
                continue;
            }
            // Festrings are drawn without a shadow, whatever the record's shadow field says.
            pen_x = draw_byte(canvas, layout, font, c, pen_x, pen_y, colour, nullptr);
        }
    }
    VekScene2dCanvas_SetScissor(canvas, nullptr);
}

void VekScene2dTextRenderer_RecordInSpace(VekScene2dTextRenderer* renderer, NimbraDrawList* list,
                                          int32_t output_width, int32_t output_height,
                                          const VekScene2dTextSpace* space, const VekSnapshotUiText* records,
                                          int32_t count, const uint32_t* palette)
{
    if (!can_record(renderer, list, output_width, output_height, records, count, palette)) return;
    // Refreshes the table so that the recording uses the atlases now in the slots.
    compose(renderer);
    VekScene2dCanvas canvas;
    VekScene2dCanvas_Begin(&canvas, list, output_width, output_height);
    VekScene2dTextLayout layout;
    VekScene2dText_LayoutInit(&layout, output_width, output_height, space);
    VekScene2dText_RecordUiText(&canvas, &layout, renderer->fonts, VEK_SCENE2D_FONT_SLOTS, records, count, palette);
}

void VekScene2dTextRenderer_Record(VekScene2dTextRenderer* renderer, NimbraDrawList* list, int32_t output_width,
                                   int32_t output_height, const VekSnapshotUiText* records, int32_t count,
                                   const uint32_t* palette)
{
    // The null space selects the classic 320x200 layout.
    VekScene2dTextRenderer_RecordInSpace(renderer, list, output_width, output_height, nullptr, records, count,
                                         palette);
}

void VekScene2dTextRenderer_RecordFestringInSpace(VekScene2dTextRenderer* renderer, NimbraDrawList* list,
                                                  int32_t output_width, int32_t output_height,
                                                  const VekScene2dTextSpace* space,
                                                  const VekSnapshotUiText* records, int32_t count,
                                                  const uint32_t* palette)
{
    if (!can_record(renderer, list, output_width, output_height, records, count, palette)) return;
    compose(renderer);
    VekScene2dCanvas canvas;
    VekScene2dCanvas_Begin(&canvas, list, output_width, output_height);
    VekScene2dTextLayout layout;
    // Differs from RecordInSpace in the recorder that follows, which reads 254 and brackets as
    // colour codes instead of bytes 1 and 2.
    VekScene2dText_LayoutInit(&layout, output_width, output_height, space);
    VekScene2dText_RecordFestringUiText(&canvas, &layout, renderer->fonts, VEK_SCENE2D_FONT_SLOTS, records, count,
                                        palette);
}

void VekScene2dTextRenderer_RecordFestringScaled(VekScene2dTextRenderer* renderer, NimbraDrawList* list,
                                                 int32_t output_width, int32_t output_height,
                                                 const VekScene2dTextSpace* space, const VekSnapshotUiText* records,
                                                 int32_t count, const uint32_t* palette, float offset_x,
                                                 float offset_y, float scale_x, float scale_y, int32_t clip_width,
                                                 int32_t clip_height)
{
    if (!can_record(renderer, list, output_width, output_height, records, count, palette)) return;
    compose(renderer);
    VekScene2dCanvas canvas;
    VekScene2dCanvas_Begin(&canvas, list, output_width, output_height);
    // Set after the canvas begins and before anything is recorded, so it applies to backgrounds
    // and glyphs alike.
    VekScene2dCanvas_SetOutputTransform(&canvas, offset_x, offset_y, scale_x, scale_y, clip_width, clip_height);
    VekScene2dTextLayout layout;
    // The layout is still computed for the untransformed output size. Offset and scale are left to
    // the canvas, and putting them in here too would apply them twice.
    VekScene2dText_LayoutInit(&layout, output_width, output_height, space);
    VekScene2dText_RecordFestringUiText(&canvas, &layout, renderer->fonts, VEK_SCENE2D_FONT_SLOTS, records, count,
                                        palette);
}
