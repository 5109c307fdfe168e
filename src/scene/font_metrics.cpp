/*
 * Turns the bytes of a metrics file into a checked glyph table. Parsing tests the header, then the
 * exact length, then copies the records into a local result and runs the validity rules on it, so
 * the caller's output is filled only once every check has passed. The rules stand apart from the
 * parser and can judge a table that did not come from a file.
 */
#include "scene/font_metrics.h"

#include <cstdlib>
#include <cstring>

#include "platform/nimbra_log.h"

namespace {

const char* const kCategory = "nimbra.scene";

// Combining the bytes by value makes the result independent of host byte order and alignment: 0x34
// 0x12 gives 0x1234.
uint16_t read_u16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

} // namespace

bool font_metrics_parse(const uint8_t* bytes, size_t size, const char* name, NimbraFontMetrics* out)
{
    if (!out) return false;
    memset(out, 0, sizeof(*out));
    if (!name) name = "";
    if (!bytes || size < NIMBRA_FONT_HEADER_SIZE || memcmp(bytes, "QFNT", 4) != 0) {
        Nimbra_LogError(kCategory, "font: '%s' bad magic / truncated", name);
        return false;
    }
    const uint16_t version = read_u16(bytes + 4);
    if (version != 2) {
        Nimbra_LogError(kCategory, "font: '%s' unsupported version %u", name, (unsigned)version);
        return false;
    }
    NimbraFontMetrics m = {};
    m.first_code = read_u16(bytes + 6);
    m.glyph_count = read_u16(bytes + 8);
    m.page_width = read_u16(bytes + 10);
    m.page_height = read_u16(bytes + 12);
    m.first_line_metric = read_u16(bytes + 14);
    m.line_height = read_u16(bytes + 16);
    m.third_line_metric = read_u16(bytes + 18);
    // Equality refuses trailing bytes as well as missing ones: 3 glyphs need exactly 24 + 30 = 54
    // bytes. This test also keeps the record loop below inside the input.
    if (m.glyph_count == 0 ||
        (uint64_t)size != (uint64_t)NIMBRA_FONT_HEADER_SIZE + (uint64_t)NIMBRA_FONT_GLYPH_SIZE * m.glyph_count) {
        Nimbra_LogError(kCategory, "font: '%s' invalid record length", name);
        return false;
    }
    m.glyphs = (NimbraFontGlyph*)malloc((size_t)m.glyph_count * sizeof(NimbraFontGlyph));
    if (!m.glyphs) return false;
    for (uint32_t i = 0; i < m.glyph_count; ++i) {
        const uint8_t* g = bytes + NIMBRA_FONT_HEADER_SIZE + (size_t)i * NIMBRA_FONT_GLYPH_SIZE;
        m.glyphs[i].x = read_u16(g);
        m.glyphs[i].y = read_u16(g + 2);
        m.glyphs[i].width = read_u16(g + 4);
        m.glyphs[i].height = read_u16(g + 6);
        m.glyphs[i].advance = read_u16(g + 8);
    }
    // The table still belongs to the local result here, so a refusal must free it.
    if (!font_metrics_valid(&m)) {
        Nimbra_LogError(kCategory, "font: '%s' invalid metrics", name);
        free(m.glyphs);
        return false;
    }
    *out = m;
    return true;
}

bool font_metrics_valid(const NimbraFontMetrics* m)
{
    if (!m || !m->glyphs) return false;
    if (m->page_width < 1 || m->page_width >= 65536 || m->page_height < 1 || m->page_height >= 65536) return false;
    if (m->glyph_count == 0 || m->first_line_metric == 0) return false;
    if (m->line_height == 0 || m->line_height < m->third_line_metric) return false;
    // The sum is one past the last code, so 65536 itself is allowed: first code 65535 with one
    // glyph passes.
    if ((uint32_t)m->first_code + (uint32_t)m->glyph_count > 65536u) return false;
    for (uint32_t i = 0; i < m->glyph_count; ++i) {
        const NimbraFontGlyph& g = m->glyphs[i];
        // A glyph may touch the page edge: x 250 with width 6 fits a page 256 wide.
        if ((int32_t)g.x + (int32_t)g.width > m->page_width) return false;
        if ((int32_t)g.y + (int32_t)g.height > m->page_height) return false;
    }
    return true;
}
