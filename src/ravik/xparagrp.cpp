/*
 * Loads text resources and counts, copies, draws and measures the paragraphs in them. The data is
 * a 16-bit paragraph count followed by paragraphs, each a 16-bit length and a body of 0-terminated
 * lines that an empty line ends. The functions that take a handle find the body within the
 * handle's size and step through its lines with one shared iterator. The two that take a raw
 * pointer have no size to check against and rely on whole, well-formed data.
 */
#include "ravik/xparagrp.h"

#include "ravik/xfont.h"

#include <cstring>

namespace {

constexpr uint32_t TEXT_TYPE = ((uint32_t)'T' << 24) | ((uint32_t)'E' << 16) | ((uint32_t)'X' << 8) | 'T';

// Low byte first, read bytewise so the data needs no alignment: 0x34 0x12 gives 0x1234.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// The body of paragraph k inside [data, data + size): false when it does not exist.
// A body that runs past the data is cut at its end.
bool find_body(const uint8_t* data, uint32_t size, uint16_t k, const uint8_t** body, const uint8_t** body_end)
{
    if (!data || size < 2 || k >= le16(data))
        return false;
    uint32_t pos = 2;
    for (uint16_t i = 0;; i++) {
        if (size - pos < 2)
            return false;
        // Lengths exclude their own two bytes. If paragraph 0 has length 3, its body starts at
        // byte 4 and the next length field lies at 2 + 2 + 3 = 7.
        uint32_t length = le16(data + pos);
        if (i == k) {
            *body = data + pos + 2;
            uint32_t left = size - pos - 2;
            *body_end = *body + (length < left ? length : left);
            return true;
        }
        pos += 2 + length;
        // Keeps pos at or below size, without which the unsigned size - pos at the top of the loop
        // would wrap to a huge value.
        if (pos > size)
            return false;
    }
}

// The lines of a body: each runs to its 0 byte or to the body's end.
struct Lines {
    const uint8_t* p;
    const uint8_t* end;
    // The next line; false at the ending empty line or the body's end.
    bool next(const uint8_t** line, size_t* length)
    {
        // An empty line ends the paragraph even if bytes follow it, so a blank line cannot occur
        // inside one.
        if (p >= end || *p == 0)
            return false;
        const uint8_t* zero = static_cast<const uint8_t*>(memchr(p, 0, size_t(end - p)));
        const uint8_t* stop = zero ? zero : end;
        *line = p;
        *length = size_t(stop - p);
        // Steps past the 0 byte, or to the end when there is none. A body of A, B, 0, C yields
        // "AB", then "C", then false.
        p = zero ? zero + 1 : end;
        return true;
    }
};

// The lines point into the handle's own memory, so the handle must outlive them. On failure *out
// is left unset.
bool lines_of(RavikHandle handle, uint16_t k, Lines* out)
{
    const uint8_t* data = static_cast<const uint8_t*>(xmemhdl_Lock_Handle(handle));
    const uint8_t *body, *body_end;
    if (!find_body(data, xmemhdl_Get_Handle_Size(handle), k, &body, &body_end))
        return false;
    *out = Lines{body, body_end};
    return true;
}

// The line as a terminated string: in place when its 0 byte lies in the data, else
// copied (cut to the buffer) from a body that ends without one.
const char* line_text(const uint8_t* line, size_t length, const uint8_t* end, char* copy, size_t copy_size)
{
    // A line that stops short of the end stopped at a 0 byte, so it is already a C string. The
    // result may point into copy, so it is good only as long as that buffer.
    if (line + length < end)
        return reinterpret_cast<const char*>(line);
    if (length > copy_size - 1)
        length = copy_size - 1;
    memcpy(copy, line, length);
    copy[length] = 0;
    return copy;
}

} // namespace

// Returns 0 without a container or when the resource is not found. The caller owns the handle and
// releases it with xparagrp_Free_Paragraph.
RavikHandle xparagrp_Res_Paragraph(RavikResFile* container, const char* name)
{
    int32_t offset = 0, length = 0;
    if (!container || !xres_Get_Resource_Offset(container, TEXT_TYPE, name, &offset, &length))
        return 0;
    return xres_Load_Resource_Data(container, offset, length, 0);
}

void xparagrp_Free_Paragraph(RavikHandle handle) { xmemhdl_Free_Handle(handle); }

uint16_t xparagrp_Count_Paragraphs(RavikHandle handle)
{
    const uint8_t* data = static_cast<const uint8_t*>(xmemhdl_Lock_Handle(handle));
    return data && xmemhdl_Get_Handle_Size(handle) >= 2 ? le16(data) : 0;
}

// A missing paragraph and an empty one both give 0.
int16_t xparagrp_Count_Paragraph_Strings(RavikHandle handle, uint16_t k)
{
    Lines lines;
    if (!lines_of(handle, k, &lines))
        return 0;
    int16_t count = 0;
    const uint8_t* line;
    size_t length;
    while (lines.next(&line, &length))
        count++;
    return count;
}

void xparagrp_Get_Paragraph_String(RavikHandle handle, char* buffer, uint16_t k, uint16_t n, size_t buffer_size)
{
    if (!buffer || buffer_size == 0)
        return;
    // Set first, so a missing paragraph or line leaves an empty string. A line too long is cut:
    // "HELLO" in a buffer of 4 becomes "HEL".
    buffer[0] = 0;
    Lines lines;
    if (!lines_of(handle, k, &lines))
        return;
    const uint8_t* line;
    size_t length;
    for (uint32_t i = 0; lines.next(&line, &length); i++) {
        if (i == n) {
            if (length > buffer_size - 1)
                length = buffer_size - 1;
            memcpy(buffer, line, length);
            buffer[length] = 0;
            return;
        }
    }
}

// The caller must keep k below the paragraph count, because the lengths are followed without a
// bound.
const char* xparagrp_Find_Paragraph(const uint8_t* data, uint16_t k)
{
    if (!data)
        return nullptr;
    const uint8_t* p = data + 2;
    for (uint16_t i = 0; i < k; i++)
        p += 2 + le16(p);
    return reinterpret_cast<const char*>(p + 2);
}

const char* xparagrp_Find_Paragraph_String(const uint8_t* data, uint16_t k, uint16_t n)
{
    const char* p = xparagrp_Find_Paragraph(data, k);
    if (!p)
        return nullptr;
    // Stops at the ending empty line, so an n past the last line gives an empty string, not null.
    for (uint16_t i = 0; i < n && *p; i++)
        p += strlen(p) + 1;
    return p;
}

int16_t xparagrp_Draw_Paragraph(RavikHandle handle, const RavikRect* clip, int16_t x, int16_t y, uint16_t font_id,
                                int16_t colour, uint16_t k)
{
    int16_t previous = xfont_Set_Font(font_id);
    int16_t spacing = 0, line_spacing = 0;
    xfont_Get_FontID_Spacing(font_id, &spacing, &line_spacing);
    int16_t height = xfont_Get_FontID_Height(font_id);
    Lines lines;
    if (clip && lines_of(handle, k, &lines)) {
        const uint8_t* line;
        size_t length;
        while (lines.next(&line, &length)) {
            // The clip rectangle selects lines by their vertical position alone; its left and
            // right are not consulted. A skipped line still advances y, so later lines keep their
            // places.
            if (int32_t(y) + height >= clip->top && y < clip->bottom) {
                char copy[256];
                xfont_Print_Clipped_Text(line_text(line, length, lines.end, copy, sizeof copy), x, y, font_id,
                                         colour);
            }
            y = int16_t(y + height + line_spacing);
        }
    }
    // Reached without a clip or paragraph too, so the caller's font comes back in either case.
    xfont_Set_Font(uint16_t(previous));
    return 0;
}

int16_t xparagrp_Get_Paragraph_Size(RavikHandle handle, uint16_t font_id, uint16_t k, int16_t* width, int16_t* height)
{
    int16_t previous = xfont_Set_Font(font_id);
    int16_t spacing = 0, line_spacing = 0;
    xfont_Get_FontID_Spacing(font_id, &spacing, &line_spacing);
    int16_t h = xfont_Get_FontID_Height(font_id);
    int16_t widest = 0;
    int32_t count = 0;
    Lines lines;
    if (lines_of(handle, k, &lines)) {
        const uint8_t* line;
        size_t length;
        while (lines.next(&line, &length)) {
            char copy[256];
            // The width call takes no font, so it depends on the font selected at the top of this
            // function.
            int16_t w = xfont_Get_String_Width(line_text(line, length, lines.end, copy, sizeof copy));
            if (w > widest)
                widest = w;
            count++;
        }
    }
    if (width)
        *width = widest;
    // Line spacing counts between lines but not after the last: three lines of height 10 with
    // spacing 2 give 3 * 12 - 2 = 34.
    if (height)
        *height = int16_t(count * (h + line_spacing) - line_spacing);
    xfont_Set_Font(uint16_t(previous));
    return 0;
}
