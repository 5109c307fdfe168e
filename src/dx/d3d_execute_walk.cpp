/*
 * Walks the instruction stream of an execute buffer and turns it into triangle indices grouped
 * into runs of equal render state, without drawing anything. An instruction is a 4-byte header
 * (opcode, record size, 16-bit record count) followed by its records. State instructions change
 * the walk's current state, and the triangles after them are tagged with it. Things the walk
 * doesn't understand go to a warning table shared by all walks, which logs a distinct warning once
 * and counts repeats until a flush.
 */
#include "dx/d3d_execute_walk.h"

#include <cstdio>
#include <cstring>

#include "platform/nimbra_log.h"

namespace {

constexpr const char* kCategory = "nimbra.dx5";

// Both readers assemble little-endian values byte by byte, so the stream needs no alignment: bytes
// 0x34, 0x12 give 0x1234.
uint16_t read_u16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t read_u32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Every field of the state takes part. One left out would let triangles that need different state
// merge into one run.
bool same_state(const D3DRenderState& a, const D3DRenderState& b)
{
    return a.z_func == b.z_func && a.z_write == b.z_write && a.alpha_test == b.alpha_test &&
           a.blend_enable == b.blend_enable && a.map_blend == b.map_blend && a.min_filter == b.min_filter &&
           a.mag_filter == b.mag_filter && a.wrap == b.wrap && a.texture_handle == b.texture_handle;
}

void apply_state(D3DRenderState* state, uint32_t type, uint32_t value)
{
    switch (type) {
    case D3DRS_TEXTUREHANDLE: state->texture_handle = (int32_t)value; break;
    case D3DRS_TEXTUREADDRESS: state->wrap = value != 3 ? 1 : 0; break; // 3: clamp
    case D3DRS_ZWRITEENABLE: state->z_write = value != 0; break;
    case D3DRS_ALPHATESTENABLE: state->alpha_test = value != 0; break;
    case D3DRS_TEXTUREMAG: state->mag_filter = (int32_t)value; break;
    // A minification filter outside 1 to 6 falls back to 1.
    case D3DRS_TEXTUREMIN: state->min_filter = value >= 1 && value <= 6 ? (int32_t)value : 1; break;
    case D3DRS_TEXTUREMAPBLEND: state->map_blend = (int32_t)value; break;
    case D3DRS_ZFUNC: state->z_func = D3DExecute_ZFuncCode(value); break;
    case D3DRS_BLENDENABLE: state->blend_enable = value != 0; break;
    case D3DRS_FOGENABLE:
        if (value) D3DExecuteWarnings_Report(D3D_WARN_FOG, 0);
        break;
    // These states are recognised but change nothing; listing them keeps them from being reported
    // as unexpected.
    case D3DRS_MONOENABLE:
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
    case D3DRS_ALPHAFUNC:
    case D3DRS_FOGCOLOR:
    case D3DRS_FOGTABLEMODE:
    case D3DRS_FOGTABLESTART:
    case D3DRS_FOGTABLEEND: break;
    default: D3DExecuteWarnings_Report(D3D_WARN_RENDER_STATE, type); break;
    }
}

// One TRIANGLE instruction's records: accepted triangles go into the index array,
// each starting a run when the state differs from the last run's.
void collect_triangles(D3DExecuteWalk* walk, const uint8_t* records, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* t = records + (size_t)i * 8u;
        const uint16_t v[3] = {read_u16(t), read_u16(t + 2), read_u16(t + 4)};
        // A triangle naming a vertex beyond the vertex count is dropped and counted, and the ones
        // after it are still taken.
        if (v[0] >= walk->vertex_count || v[1] >= walk->vertex_count || v[2] >= walk->vertex_count) {
            walk->dropped_triangles++;
            continue;
        }
        // Without room for a whole triangle the rest of the instruction is left out, so the index
        // array holds complete triangles only.
        if (walk->index_capacity - walk->index_count < 3) return;
        D3DExecuteRun* last = walk->run_count ? &walk->runs[walk->run_count - 1] : nullptr;
        // Only the last run is compared, which keeps the drawing order: states A, B, A give three
        // runs. A state change with no triangles after it makes no run.
        if (!last || !same_state(last->state, walk->state)) {
            if (walk->run_count >= walk->run_capacity) return;
            last = &walk->runs[walk->run_count++];
            last->state = walk->state;
            last->first_index = walk->index_count;
            last->index_count = 0;
        }
        for (uint16_t index : v) walk->indices[walk->index_count++] = index;
        last->index_count += 3;
    }
}

// The distinct warnings seen, with their counts; one more than the table holds is
// logged and counted as "other".
struct Warning {
    // Kind and value together identify a warning; the same kind with another value takes a slot of
    // its own.
    int32_t kind;
    uint32_t value;
    uint32_t count;
};
constexpr uint32_t kWarningSlots = 64;
Warning s_warnings[kWarningSlots];
uint32_t s_warning_count;
uint32_t s_other_warnings;

void format_warning(char* out, size_t size, int32_t kind, uint32_t value)
{
    switch (kind) {
    case D3D_WARN_OPCODE: snprintf(out, size, "Unexpected execute-buffer opcode %u", value); break;
    case D3D_WARN_RENDER_STATE:
        snprintf(out, size, "Unexpected D3DRENDERSTATE token %u in execute buffer", value);
        break;
    case D3D_WARN_FOG: snprintf(out, size, "std3D fog is not implemented yet"); break;
    // Short records arrive with opcode and size packed into one value: opcode 3 with 4-byte
    // records is 3 x 256 + 4 = 772, which comes apart again here.
    default:
        snprintf(out, size, "Execute-buffer opcode %u has %u-byte records; the rest of the buffer is skipped",
                 value >> 8, value & 0xFF);
        break;
    }
}

} // namespace

// These codes are numbered differently from D3DCMP: D3DCMP_LESSEQUAL is 4 there and 2 here.
int32_t D3DExecute_ZFuncCode(uint32_t cmp_func)
{
    switch (cmp_func) {
    case D3DCMP_LESS: return 1;
    case D3DCMP_LESSEQUAL: return 2;
    case D3DCMP_EQUAL: return 3;
    case D3DCMP_GREATER: return 4;
    case D3DCMP_GREATEREQUAL: return 5;
    default: return 0; // NOTEQUAL, NEVER, ALWAYS and anything else: always
    }
}

void D3DExecute_Walk(D3DExecuteWalk* walk)
{
    // The results start empty even for a null stream. The render state is not reset, so it carries
    // over from what the caller left in the walk.
    walk->index_count = 0;
    walk->run_count = 0;
    walk->dropped_triangles = 0;
    if (!walk->stream) return;
    const uint8_t* at = walk->stream;
    uint32_t left = walk->length;
    while (left >= 4) {
        const uint8_t opcode = at[0];
        const uint8_t size = at[1];
        const uint32_t count = read_u16(at + 2);
        const uint64_t bytes = (uint64_t)size * count;
        // An instruction whose records run past the end stops the walk, keeping what came before.
        // With 20 bytes left, two 8-byte records just fit the 16 after the header; three would
        // need 24.
        if (bytes > left - 4u) return;
        const uint8_t* records = at + 4;
        switch (opcode) {
        case D3DOP_EXIT: return;
        case D3DOP_TRIANGLE:
        case D3DOP_STATERENDER:
            // Both kinds read 8 bytes per record, so smaller records would be read beyond the
            // length checked above. With a count of 0 nothing is read and the size doesn't matter.
            if (count && size < 8) {
                D3DExecuteWarnings_Report(D3D_WARN_SHORT_RECORD, (uint32_t)opcode << 8 | size);
                return;
            }
            if (opcode == D3DOP_TRIANGLE) {
                // Without an index array the triangles are passed over, while state changes still
                // take effect.
                if (walk->indices) collect_triangles(walk, records, count);
            } else {
                for (uint32_t i = 0; i < count; ++i)
                    apply_state(&walk->state, read_u32(records + (size_t)i * 8u),
                                read_u32(records + (size_t)i * 8u + 4));
            }
            break;
        case D3DOP_PROCESSVERTICES: break; // the vertices are used as they are
        // An unknown opcode is reported and then skipped by its stated size, so the walk goes on
        // with the next instruction.
        default: D3DExecuteWarnings_Report(D3D_WARN_OPCODE, opcode); break;
        }
        at += 4 + bytes;
        left -= 4u + (uint32_t)bytes;
    }
}

void D3DExecuteWarnings_Report(int32_t kind, uint32_t value)
{
    for (uint32_t i = 0; i < s_warning_count; ++i) {
        if (s_warnings[i].kind == kind && s_warnings[i].value == value) {
            s_warnings[i].count++;
            return;
        }
    }
    char text[160];
    format_warning(text, sizeof(text), kind, value);
    // Known warnings returned above, so only a new one can find the table full.
    if (s_warning_count == kWarningSlots) {
        // Past the table every warning is counted together and logged no more.
        if (s_other_warnings++ == 0) Nimbra_LogWarn(kCategory, "%s (further distinct warnings are counted only)", text);
        return;
    }
    s_warnings[s_warning_count++] = Warning{kind, value, 1};
    Nimbra_LogWarn(kCategory, "%s", text);
}

// Warnings that arrived after the table was full have no entry and give 0 here.
uint32_t D3DExecuteWarnings_Count(int32_t kind, uint32_t value)
{
    for (uint32_t i = 0; i < s_warning_count; ++i)
        if (s_warnings[i].kind == kind && s_warnings[i].value == value) return s_warnings[i].count;
    return 0;
}

void D3DExecuteWarnings_Flush(void)
{
    char text[160];
    for (uint32_t i = 0; i < s_warning_count; ++i) {
        format_warning(text, sizeof(text), s_warnings[i].kind, s_warnings[i].value);
        Nimbra_LogInfo(kCategory, "%s: %u times", text, s_warnings[i].count);
    }
    if (s_other_warnings) Nimbra_LogInfo(kCategory, "Other execute-buffer warnings: %u times", s_other_warnings);
    // Emptying the table makes the next occurrence of a warning new again, so it is logged once
    // more.
    s_warning_count = 0;
    s_other_warnings = 0;
}
