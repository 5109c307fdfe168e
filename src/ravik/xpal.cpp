/*
 * Stores palettes as handle blocks of three-byte RGB entries and sends colour changes to the host.
 * The screen, source, destination and work tables are shared working copies, while video_pal_gbl
 * shadows what xpal_Set_Video_Palette last sent, so unchanged ranges cost nothing. Palettes loaded
 * from resources live apart, on the list that starts at first_palette_gbl. A change that reaches
 * the host books a slot on the retrace grid, which xpal_Next_VGA_Delay_Us turns into a wait.
 * xpal_Create_Palette_Module has to run first, as xpal_Set_Video_Palette does nothing without the
 * shadow.
 */
#include "ravik/xpal.h"

#include "ravik/ravik_host.h"
#include "ravik/xres.h"

#include <cctype>
#include <cstring>

RavikPalette* screen_pal_gbl = nullptr;
RavikPalette* src_pal_gbl = nullptr;
RavikPalette* dst_pal_gbl = nullptr;
RavikPalette* work_pal_gbl = nullptr;
RavikPalette* video_pal_gbl = nullptr;
RavikPalette* first_palette_gbl = nullptr;

namespace {

// Packed with the first letter in the top byte, the form in which xpal_Res_Palette passes it to
// the resource lookups.
constexpr uint32_t kTypePLTT = (uint32_t('P') << 24) | (uint32_t('L') << 16) | (uint32_t('T') << 8) | uint32_t('T');

// The retrace grid: the next free slot and the slot the last change waits for.
uint64_t s_vga_next_retrace_us = 0;
uint64_t s_vga_wait_until_us = 0;

// Address of entry k, or null when k is outside the palette or it has no data.
uint8_t* entry_ptr(RavikPalette* p, int32_t k)
{
    if (!p || k < p->first || k > p->last || p->count <= 0)
        return nullptr;
    uint8_t* rgb = static_cast<uint8_t*>(xmemhdl_Lock_Handle(p->rgb));
    if (!rgb)
        return nullptr;
    // Offsets count from the palette's first entry: in one that starts at 16, entry 20 sits at
    // byte 12. The test below also refuses an entry that the block is too short to hold.
    uint32_t at = uint32_t(k - p->first) * 3u;
    if (at + 3u > xmemhdl_Get_Handle_Size(p->rgb))
        return nullptr;
    return rgb + at;
}

RavikPalette* make_system_palette(uint8_t value)
{
    RavikPalette* p = xpal_Alloc_Palette(0, 256);
    if (!p)
        return nullptr;
    if (!p->rgb) {
        xpal_Free_Palette(p);
        return nullptr;
    }
    // The RGB block comes from the heap unset, so it is filled before anyone reads it.
    xmemhdl_Handle_Set(p->rgb, value);
    return p;
}

void free_system_palette(RavikPalette** p)
{
    xpal_Free_Palette(*p);
    *p = nullptr;
}

// Books the next free slot on the fixed grid for a palette change that reached the host.
void book_retrace_slot(void)
{
    uint64_t now = ravik_host_now_us();
    uint64_t next = s_vga_next_retrace_us;
    // With a period of 10, next at 100 and now at 125, the step is (25 / 10 + 1) * 10 = 30 and the
    // slot is 130. At now = 100 it is 110, so the slot lies after now. A next that is still ahead
    // is used as it stands, so changes made in quick succession take one slot after another.
    if (now >= next)
        next += ((now - next) / XPAL_RETRACE_PERIOD_US + 1) * XPAL_RETRACE_PERIOD_US;
    s_vga_wait_until_us = next;
    s_vga_next_retrace_us = next + XPAL_RETRACE_PERIOD_US;
}

// Missing entries are passed over, so a range without any existing entry, or a null palette,
// counts as equal.
int compare_range_rgb(RavikPalette* p, int32_t first, int32_t last, int16_t r, int16_t g, int16_t b)
{
    for (int32_t k = first; k <= last; k++) {
        uint8_t* e = entry_ptr(p, k);
        if (!e)
            continue;
        if (e[0] != uint8_t(r) || e[1] != uint8_t(g) || e[2] != uint8_t(b))
            return 0;
    }
    return 1;
}

void set_range_rgb(RavikPalette* p, int32_t first, int32_t last, int16_t r, int16_t g, int16_t b)
{
    for (int32_t k = first; k <= last; k++) {
        uint8_t* e = entry_ptr(p, k);
        if (!e)
            continue;
        e[0] = uint8_t(r);
        e[1] = uint8_t(g);
        e[2] = uint8_t(b);
    }
}

int compare_whole(RavikPalette* system, RavikPalette* palette)
{
    if (!palette)
        return 0;
    return xpal_Compare_Palette(palette, system, palette->first, palette->count, palette->first);
}

void copy_range(RavikPalette* dst, RavikPalette* src, int16_t dest_first, int16_t first, int16_t last)
{
    // Both ends are included: first 10 and last 19 copy 10 entries.
    xpal_Copy_Palette(dst, src, first, int16_t(last - first + 1), dest_first);
}

uint16_t read_le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

} // namespace

void xpal_Create_Palette_Module(void)
{
    xpal_Destroy_Palette_Module(); // a second creation starts afresh instead of leaking
    screen_pal_gbl = make_system_palette(0);
    src_pal_gbl = make_system_palette(0);
    dst_pal_gbl = make_system_palette(0);
    work_pal_gbl = make_system_palette(0);
    // The shadow starts at 63 and the screen table at 0, so a first xpal_Put_Screen_Palette finds
    // all 256 entries changed and sends them.
    video_pal_gbl = make_system_palette(63);
    s_vga_next_retrace_us = ravik_host_now_us() + XPAL_RETRACE_PERIOD_US;
    s_vga_wait_until_us = 0;
}

// Frees the five working palettes, which are not on the palette list; listed palettes stay until
// xpal_Free_Palettes is called on them.
void xpal_Destroy_Palette_Module(void)
{
    free_system_palette(&screen_pal_gbl);
    free_system_palette(&src_pal_gbl);
    free_system_palette(&dst_pal_gbl);
    free_system_palette(&work_pal_gbl);
    free_system_palette(&video_pal_gbl);
    s_vga_next_retrace_us = 0;
    s_vga_wait_until_us = 0;
}

RavikPalette* xpal_Ask_Palette_List(void) { return first_palette_gbl; }

// Appends at the tail, so the list keeps the order of adding. The palette must not be on the list
// yet, because its next link is overwritten.
void xpal_Add_Palette_To_System(RavikPalette* palette)
{
    if (!palette)
        return;
    palette->next = nullptr;
    RavikPalette** link = &first_palette_gbl;
    while (*link)
        link = &(*link)->next;
    *link = palette;
}

// Unlinks without freeing and returns the successor. Null can mean that the palette was the last
// one or that it was not on the list.
RavikPalette* xpal_Free_Palette_From_System(RavikPalette* palette)
{
    if (!palette)
        return nullptr;
    for (RavikPalette** link = &first_palette_gbl; *link; link = &(*link)->next) {
        if (*link == palette) {
            RavikPalette* successor = palette->next;
            *link = successor;
            palette->next = nullptr;
            return successor;
        }
    }
    return nullptr;
}

// Releases the record with its RGB block and both attachments, but does not unlink it. A listed
// palette must leave the list first, or the list would point to freed memory.
void xpal_Free_Palette(RavikPalette* palette)
{
    if (!palette)
        return;
    xmemhdl_Free_Handle(palette->attach_handle);
    if (palette->rgb)
        xmemhdl_Free_Handle(palette->rgb);
    if (palette->attach_pointer)
        xmemptr_Free_System_Pointer(palette->attach_pointer);
    xmemptr_Free_System_Pointer(palette);
}

void xpal_Free_Palettes(RavikPalette* palette)
{
    while (palette) {
        // Read before the unlinking, which clears next. Palettes ahead of the given one stay on
        // the list.
        RavikPalette* successor = palette->next;
        xpal_Free_Palette_From_System(palette);
        xpal_Free_Palette(palette);
        palette = successor;
    }
}

// The data holds the first and last index, the RGB triples, a cycle count byte and cycle records
// of 4 bytes. For indexes 0 to 255 the 256 triples put the count byte at offset 770, so at least
// 771 bytes are needed.
RavikPalette* xpal_Decode_Palette(const uint8_t* data, uint32_t length)
{
    if (!data || length < 2)
        return nullptr;
    uint8_t first = data[0];
    uint8_t last = data[1];
    int16_t n = int16_t(int16_t(last) - int16_t(first) + 1);
    // n is 0 when last is one below first; that is accepted and gives a palette without an RGB
    // block.
    if (n < 0)
        return nullptr;
    // The counts inside the resource must fit in the resource: the entries, the cycle
    // count byte and the cycle records that are read.
    uint32_t cycles_at = 2u + 3u * uint32_t(n);
    if (length < cycles_at + 1u)
        return nullptr;
    uint8_t stored_cycles = data[cycles_at];
    // Surplus cycles are ignored, and the length test then covers just the records that are kept.
    uint8_t cycle_count = stored_cycles > XPAL_MAX_CYCLES ? uint8_t(XPAL_MAX_CYCLES) : stored_cycles;
    if (length < cycles_at + 1u + 4u * cycle_count)
        return nullptr;

    RavikPalette* p = xpal_Alloc_Palette(first, n);
    if (!p)
        return nullptr;
    if (n > 0) {
        uint8_t* rgb = static_cast<uint8_t*>(xmemhdl_Lock_Handle(p->rgb));
        if (!rgb) {
            xpal_Free_Palette(p);
            return nullptr;
        }
        // Brings 8-bit components down to 6 bits: 255 becomes 63.
        for (uint32_t i = 0; i < 3u * uint32_t(n); i++)
            rgb[i] = uint8_t(data[2 + i] >> 2);
    }
    p->first = first;
    p->last = last;
    p->count = n;
    p->cycle_count = cycle_count;
    for (uint8_t k = 0; k < cycle_count; k++) {
        const uint8_t* rec = data + cycles_at + 1u + 4u * k;
        // A record is a little-endian rate, then the start and end index. Rate 1000 gives period
        // 4, and a rate above 4915 divides down to 0.
        int16_t rate = int16_t(read_le16(rec));
        uint8_t start = rec[2];
        uint8_t end = rec[3];
        RavikPaletteCycle* c = &p->cycles[k];
        // A rate of 0 gives period 0, a cycle that never steps.
        c->period = rate != 0 ? int16_t(4915 / rate) : int16_t(0);
        // The bounds are stored in ascending order and direction keeps which way they came: start
        // 40 and end 32 give low 32, high 40, direction -1. Equal bounds also get -1.
        if (start < end) {
            c->direction = 1;
            c->low = start;
            c->high = end;
        } else {
            c->direction = -1;
            c->low = end;
            c->high = start;
        }
        c->active = 0;
    }
    return p;
}

// A successful call creates a new palette and adds it to the list, even for a name that was loaded
// before.
RavikPalette* xpal_Res_Palette(const char* name)
{
    if (!name)
        return nullptr;
    RavikResFile* res = xres_Find_File_With_Resource(kTypePLTT, name);
    if (!res)
        return nullptr;
    int32_t offset = 0;
    int32_t length = 0;
    if (!xres_Get_Resource_Offset(res, kTypePLTT, name, &offset, &length))
        return nullptr;
    RavikHandle data = xres_Load_Resource_Data(res, offset, length, 0);
    if (!data)
        return nullptr;
    const uint8_t* bytes = static_cast<const uint8_t*>(xmemhdl_Lock_Handle(data));
    RavikPalette* p = xpal_Decode_Palette(bytes, xmemhdl_Get_Handle_Size(data));
    // The decoder has copied what it needs, so the raw data is freed before the result is checked
    // and neither outcome leaks it.
    xmemhdl_Free_Handle(data);
    if (!p) {
        ravik_host_log(2, "palette '%.8s' is not a valid PLTT resource\n", name);
        return nullptr;
    }
    xpal_Set_Palette_Name(p, kTypePLTT, name);
    xpal_Add_Palette_To_System(p);
    return p;
}

// The record starts zeroed, so xpal_Free_Palette can take it at once, but the RGB bytes are unset
// until the caller fills them. With count 0 there is no RGB block and last is first - 1, an empty
// range. The palette is not put on the list.
RavikPalette* xpal_Alloc_Palette(int16_t first, int16_t count)
{
    if (count < 0)
        return nullptr;
    RavikPalette* p = static_cast<RavikPalette*>(xmemptr_Alloc_Clear_System_Pointer(sizeof(RavikPalette)));
    if (!p)
        return nullptr;
    if (count > 0) {
        p->rgb = xpal_Alloc_RGB(count);
        if (!p->rgb) {
            xmemptr_Free_System_Pointer(p);
            return nullptr;
        }
    }
    p->first = first;
    p->count = count;
    p->last = int16_t(first + count - 1);
    return p;
}

void xpal_Set_Palette_Name(RavikPalette* palette, uint32_t tag, const char* name)
{
    if (!palette)
        return;
    palette->tag = tag;
    // The name is padded with zeros, but one that fills the whole field has no terminator, so
    // readers must limit the length.
    memset(palette->name, 0, sizeof palette->name);
    for (size_t i = 0; name && i < sizeof palette->name && name[i]; i++)
        palette->name[i] = char(tolower(static_cast<unsigned char>(name[i])));
}

RavikHandle xpal_Alloc_RGB(int16_t count)
{
    if (count <= 0)
        return 0;
    return xmemhdl_Alloc_Handle(uint32_t(count) * 3u, 0);
}

void xpal_Free_RGB(RavikHandle handle)
{
    if (handle)
        xmemhdl_Free_Handle(handle);
}

void xpal_Clear_Palette(RavikPalette* palette)
{
    if (palette)
        set_range_rgb(palette, palette->first, palette->last, 0, 0, 0);
}

void xpal_Set_Palette_RGB(RavikPalette* palette, int16_t r, int16_t g, int16_t b, int16_t first, int16_t count)
{
    // The end is computed in 32 bits, so a high first plus count cannot wrap; count 0 gives an
    // empty range.
    set_range_rgb(palette, first, int32_t(first) + count - 1, r, g, b);
}

int xpal_Compare_Palette_RGB(RavikPalette* palette, int16_t r, int16_t g, int16_t b, int16_t first, int16_t count)
{
    return compare_range_rgb(palette, first, int32_t(first) + count - 1, r, g, b);
}

// A missing entry reads as 0, 0, 0, and the return value of 0 tells it from a real black.
int xpal_Get_Palette_Index_RGB(RavikPalette* palette, int16_t* r, int16_t* g, int16_t* b, int16_t index)
{
    uint8_t* e = entry_ptr(palette, index);
    int16_t cr = e ? e[0] : 0, cg = e ? e[1] : 0, cb = e ? e[2] : 0;
    if (r)
        *r = cr;
    if (g)
        *g = cg;
    if (b)
        *b = cb;
    return e ? 1 : 0;
}

void xpal_Set_Palette_Index_RGB(RavikPalette* palette, int16_t r, int16_t g, int16_t b, int16_t index)
{
    set_range_rgb(palette, index, index, r, g, b);
}

void xpal_Copy_Palette(RavikPalette* dst, RavikPalette* src, int16_t src_first, int16_t count, int16_t dst_first)
{
    if (!dst || !src || count <= 0)
        return;
    // Downwards when the destination lies above the source, so that a copy within one
    // palette never reads an entry it has already overwritten.
    bool down = src_first < dst_first;
    for (int32_t n = 0; n < count; n++) {
        // Copying 3 entries from 0 to 1 within one palette moves 2 to 3, then 1 to 2, then 0 to 1.
        int32_t i = down ? count - 1 - n : n;
        uint8_t* s = entry_ptr(src, src_first + i);
        uint8_t* d = entry_ptr(dst, dst_first + i);
        if (s && d)
            memmove(d, s, 3);
    }
}

int xpal_Compare_Palette(RavikPalette* ref, RavikPalette* palette, int16_t first, int16_t count, int16_t ref_first)
{
    if (count <= 0)
        return 1;
    for (int32_t i = 0; i < count; i++) {
        uint8_t* a = entry_ptr(palette, first + i);
        uint8_t* b = entry_ptr(ref, ref_first + i);
        // A pair with a missing entry on either side is skipped and cannot make the palettes
        // differ.
        if (a && b && memcmp(a, b, 3) != 0)
            return 0;
    }
    return 1;
}

RavikPalette* xpal_Get_Screen_Palette(void) { return screen_pal_gbl; }
RavikPalette* xpal_Get_Source_Palette(void) { return src_pal_gbl; }
RavikPalette* xpal_Get_Dest_Palette(void) { return dst_pal_gbl; }
RavikPalette* xpal_Get_Work_Palette(void) { return work_pal_gbl; }

void xpal_Set_Screen_Palette(RavikPalette* palette)
{
    if (!palette)
        return;
    xpal_Set_Video_Palette(palette, palette->first, palette->count, palette->first);
    // Keeps the screen table in step with what was sent, so a later restore shows these colours.
    // Entries outside the palette's range keep their old values.
    xpal_Copy_Palette(screen_pal_gbl, palette, palette->first, palette->count, palette->first);
}

void xpal_Put_Screen_Palette(void) { xpal_Set_Video_Palette(screen_pal_gbl, 0, 256, 0); }

void xpal_Put_Screen_Pal_Range(int16_t first, int16_t count)
{
    xpal_Set_Video_Palette(screen_pal_gbl, first, count, first);
}

void xpal_Restore_Screen_Palette(int16_t first, int16_t last)
{
    xpal_Set_Video_Palette(screen_pal_gbl, first, int16_t(last - first + 1), first);
}

void xpal_Set_Screen_RGB(int16_t first, int16_t last, int16_t r, int16_t g, int16_t b)
{
    // The table is changed first because the restore reads its colours from there.
    set_range_rgb(screen_pal_gbl, first, last, r, g, b);
    xpal_Restore_Screen_Palette(first, last);
}

int xpal_Compare_Screen_Palette(RavikPalette* palette) { return compare_whole(screen_pal_gbl, palette); }

int xpal_Compare_Screen_RGB(int16_t first, int16_t last, int16_t r, int16_t g, int16_t b)
{
    return compare_range_rgb(screen_pal_gbl, first, last, r, g, b);
}

void xpal_Set_Source_Palette(RavikPalette* palette)
{
    // The entries are copied, so the caller still owns the palette and may free it afterwards.
    if (palette)
        xpal_Copy_Palette(src_pal_gbl, palette, palette->first, palette->count, palette->first);
}

void xpal_Set_Dest_Palette(RavikPalette* palette)
{
    if (palette)
        xpal_Copy_Palette(dst_pal_gbl, palette, palette->first, palette->count, palette->first);
}

int xpal_Compare_Source_Palette(RavikPalette* palette) { return compare_whole(src_pal_gbl, palette); }
int xpal_Compare_Dest_Palette(RavikPalette* palette) { return compare_whole(dst_pal_gbl, palette); }

void xpal_Set_Src_Pal_Color(int16_t first, int16_t last, int16_t r, int16_t g, int16_t b)
{
    set_range_rgb(src_pal_gbl, first, last, r, g, b);
}

void xpal_Set_Dest_Pal_Color(int16_t first, int16_t last, int16_t r, int16_t g, int16_t b)
{
    set_range_rgb(dst_pal_gbl, first, last, r, g, b);
}

int xpal_Compare_Src_Pal_Color(int16_t first, int16_t last, int16_t r, int16_t g, int16_t b)
{
    return compare_range_rgb(src_pal_gbl, first, last, r, g, b);
}

int xpal_Compare_Dest_Pal_Color(int16_t first, int16_t last, int16_t r, int16_t g, int16_t b)
{
    return compare_range_rgb(dst_pal_gbl, first, last, r, g, b);
}

int xpal_Compare_Src_Dest_Palette(void)
{
    if (!src_pal_gbl)
        return 0;
    return xpal_Compare_Palette(src_pal_gbl, dst_pal_gbl, src_pal_gbl->first, src_pal_gbl->count, src_pal_gbl->first);
}

void xpal_Screen_To_Src_Palette(int16_t dest_first, int16_t first, int16_t last)
{
    copy_range(src_pal_gbl, screen_pal_gbl, dest_first, first, last);
}
// Changes the table alone; the colours reach the host with a later call such as
// xpal_Put_Screen_Pal_Range.
void xpal_Src_To_Screen_Palette(int16_t dest_first, int16_t first, int16_t last)
{
    copy_range(screen_pal_gbl, src_pal_gbl, dest_first, first, last);
}
void xpal_Screen_To_Dest_Palette(int16_t dest_first, int16_t first, int16_t last)
{
    copy_range(dst_pal_gbl, screen_pal_gbl, dest_first, first, last);
}
void xpal_Dest_To_Screen_Palette(int16_t dest_first, int16_t first, int16_t last)
{
    copy_range(screen_pal_gbl, dst_pal_gbl, dest_first, first, last);
}
void xpal_Dest_To_Src_Palette(int16_t dest_first, int16_t first, int16_t last)
{
    copy_range(src_pal_gbl, dst_pal_gbl, dest_first, first, last);
}
void xpal_Src_To_Dest_Palette(int16_t dest_first, int16_t first, int16_t last)
{
    copy_range(dst_pal_gbl, src_pal_gbl, dest_first, first, last);
}

// Sends a single run, from the first entry that differs from the shadow to the end of the range.
// If 10 to 20 are asked for and 12 is the first change, 12 to 20 go out, 9 entries with unchanged
// ones among them. Without a difference the host is not called and no slot is booked.
void xpal_Set_Video_Palette(RavikPalette* palette, int16_t first, int16_t count, int16_t video_first)
{
    if (!palette || !video_pal_gbl || count <= 0)
        return;
    const uint8_t* run = nullptr;
    int32_t run_target = 0;
    int32_t run_length = 0;
    for (int32_t k = first; k < int32_t(first) + count; k++) {
        uint8_t* e = entry_ptr(palette, k);
        if (!e)
            continue;
        int32_t t = int32_t(video_first) + (k - first);
        // The shadow holds 256 entries; targets past it are never sent.
        if (t < 0)
            continue;
        if (t > 255)
            break;
        uint8_t* v = entry_ptr(video_pal_gbl, t);
        if (memcmp(e, v, 3) != 0) {
            memcpy(v, e, 3);
            if (!run) {
                // Points into the palette's own block, which works as a run because neighbouring
                // entries are adjacent triples.
                run = e;
                run_target = t;
            }
        }
        if (run)
            run_length++;
    }
    if (!run)
        return;
    ravik_host_palette_set(run, run_target, run_length);
    book_retrace_slot();
}

// Goes straight to the host and leaves video_pal_gbl alone, so a later xpal_Set_Video_Palette
// still compares with what the shadow held before.
void xpal_Set_VGA_Palette(const uint8_t* triples, int first, int count)
{
    ravik_host_palette_set(triples, first, count);
    book_retrace_slot();
}

// With the booked slot at 5000 and now at 4200 the answer is 800. UINT64_MAX says that no slot
// lies ahead, so a caller taking the smallest of several delays is not held to this one.
uint64_t xpal_Next_VGA_Delay_Us(void)
{
    uint64_t now = ravik_host_now_us();
    if (now < s_vga_wait_until_us)
        return s_vga_wait_until_us - now;
    return UINT64_MAX;
}

void xpal_Reset_Retrace_Grid(void)
{
    // From 0, the next booking lands on the first multiple of the period after the current time.
    s_vga_next_retrace_us = 0;
    s_vga_wait_until_us = 0;
}

void xpal_Get_Retrace_Grid(uint64_t* next_us, uint64_t* wait_until_us)
{
    if (next_us) *next_us = s_vga_next_retrace_us;
    if (wait_until_us) *wait_until_us = s_vga_wait_until_us;
}

// Stores both times unchecked, so a pair read by xpal_Get_Retrace_Grid puts the grid back as it
// was.
void xpal_Set_Retrace_Grid(uint64_t next_us, uint64_t wait_until_us)
{
    s_vga_next_retrace_us = next_us;
    s_vga_wait_until_us = wait_until_us;
}
