/*
 * Turns GPU records into text while a VekGpuRecorder is registered. The callback hands each record
 * to record(), which switches on its kind: creations add to the object list and to a table from
 * address to name, and the other kinds add a command line. Later commands look their objects up in
 * that table, so an object has to be recorded at creation before a command can show its name.
 */
#include "platform/support/gpu_recorder.h"

#include <cstdarg>
#include <cstdio>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_gpu_record.h"

namespace {

void on_record(void* user, const NimbraGpuRecord* record) { static_cast<VekGpuRecorder*>(user)->record(record); }

// Values other than 0 and 1 read as "comp".
const char* stage_name(int32_t stage) { return stage == 0 ? "vert" : stage == 1 ? "frag" : "comp"; }

// The attribute lets the compiler check arguments against the format string; GCC accepts it on a
// declaration but not on the definition, hence the separate line.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
    char text[512];
    va_list args;
    va_start(args, fmt);
    // Text beyond 511 characters is cut off. The limit holds per call, so a line joined from
    // several calls can be longer.
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    return text;
}

// With blending off the factors are left out, so descriptions that differ only there compare
// equal. A mask that is not enabled prints as all four channels: "off mask=f".
std::string blend_text(const NimbraBlendDesc& b)
{
    if (!b.enabled) return format("off mask=%x", b.write_mask_enabled ? b.write_mask : 0xF);
    return format("%d,%d,%d/%d,%d,%d mask=%x", b.src_color, b.dst_color, b.color_op, b.src_alpha, b.dst_alpha,
                  b.alpha_op, b.write_mask_enabled ? b.write_mask : 0xF);
}

} // namespace

// The object's own address is registered and cast back in on_record, so it must stay in place
// until the destructor unregisters it.
VekGpuRecorder::VekGpuRecorder() { Nimbra_SetGpuRecorder(on_record, this); }

VekGpuRecorder::~VekGpuRecorder() { Nimbra_SetGpuRecorder(nullptr, nullptr); }

// Names, objects and the sampler count stay, so commands recorded after a clear can still name
// objects created before it.
void VekGpuRecorder::clear()
{
    m_commands.clear();
    m_uniforms.clear();
}

std::vector<std::string> VekGpuRecorder::commands_starting(const std::string& prefix) const
{
    std::vector<std::string> out;
    for (const std::string& c : m_commands)
        if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
}

// A null object gives "null"; "?" marks an address whose creation this recorder did not see.
std::string VekGpuRecorder::name_of(const void* object) const
{
    if (!object) return "null";
    // The latest name wins: a freed object's address may come back.
    for (auto it = m_names.rbegin(); it != m_names.rend(); ++it)
        if (it->first == object) return it->second;
    return "?";
}

// The kind decides which fields of the record are read and what each entry of values means. Text
// and uniform bytes are copied here; of the objects only the address is kept, as a lookup key that
// is not dereferenced.
void VekGpuRecorder::record(const void* raw)
{
    const auto* r = static_cast<const NimbraGpuRecord*>(raw);
    const int32_t* v = r->values;
    switch (r->kind) {
    case NIMBRA_GPU_RECORD_TEXTURE: {
        const std::string name = r->name ? r->name : "<unnamed>";
        m_names.emplace_back(r->object, name);
        m_objects.push_back(format("texture %s %dx%d f%d s%d", name.c_str(), v[0], v[1], v[2], v[3]));
        break;
    }
    case NIMBRA_GPU_RECORD_SHADER:
        m_names.emplace_back(r->object, r->name ? r->name : "<unnamed>");
        m_objects.push_back(format("shader %s", r->name ? r->name : "<unnamed>"));
        break;
    case NIMBRA_GPU_RECORD_SAMPLER: {
        // Counting up first makes the first sampler "sampler#1".
        const std::string name = format("sampler#%d", ++m_samplers);
        m_names.emplace_back(r->object, name);
        const NimbraSamplerDesc& s = *r->sampler;
        m_objects.push_back(format("%s filter=%d%d%d address=%d%d%d bias=%g lod=%g..%g", name.c_str(), s.min_filter,
                                   s.mag_filter, s.mip_filter, s.address_u, s.address_v, s.address_w,
                                   (double)s.mip_lod_bias, (double)s.min_lod, (double)s.max_lod));
        break;
    }
    case NIMBRA_GPU_RECORD_PIPELINE: {
        const NimbraGraphicsPipelineDesc& p = *r->pipeline;
        // The pipeline takes its fragment shader's name, so two pipelines that share that shader
        // look the same in "pipeline" commands; their object lines tell them apart.
        const std::string fs = name_of(p.fragment_shader);
        m_names.emplace_back(r->object, fs);
        std::string text = format("pipeline %s %s prim=%d", name_of(p.vertex_shader).c_str(), fs.c_str(), p.primitive);
        // A count of zero means the description uses its single color_format and blend fields
        // instead of the array.
        if (p.color_target_count) {
            for (uint32_t i = 0; i < p.color_target_count; ++i)
                text += format(" color=f%u blend=%s", p.color_targets[i].format,
                               blend_text(p.color_targets[i].blend).c_str());
        } else {
            text += format(" color=f%u blend=%s", p.color_format, blend_text(p.blend).c_str());
        }
        if (p.depth_format) text += format(" depth=f%u test=%d write=%d cmp=%d", p.depth_format, p.depth_test,
                                           p.depth_write, p.compare);
        // Only the first constant brings the label: 1, 0 and 4 give " constants=1,0,4".
        for (uint32_t i = 0; i < p.fragment_constant_count; ++i)
            text += format(i == 0 ? " constants=%d" : ",%d", p.fragment_constants[i]);
        m_objects.push_back(text);
        break;
    }
    case NIMBRA_GPU_RECORD_BEGIN_PASS: {
        const NimbraRenderPassDesc& d = *r->render_pass;
        std::string text = format("pass %s", d.label ? d.label : "<unlabelled>");
        if (d.color_target) text += " color=" + name_of(d.color_target);
        for (uint32_t i = 0; i < d.extra_color_target_count; ++i) text += " +" + name_of(d.extra_color_targets[i]);
        if (d.resolve_target) text += " resolve=" + name_of(d.resolve_target);
        if (d.depth_target) text += " depth=" + name_of(d.depth_target);
        // Clear takes precedence over discard, and load is what remains. A pass without a main
        // colour target gets none of the three words.
        if (d.color_target) text += d.clear_color ? " clear" : d.discard_color ? " discard" : " load";
        m_commands.push_back(text);
        break;
    }
    case NIMBRA_GPU_RECORD_END_PASS: m_commands.push_back("end"); break;
    case NIMBRA_GPU_RECORD_BEGIN_COMPUTE:
        m_commands.push_back(format("compute %s", r->compute_pass->label ? r->compute_pass->label : "<unlabelled>"));
        break;
    case NIMBRA_GPU_RECORD_END_COMPUTE: m_commands.push_back("end compute"); break;
    case NIMBRA_GPU_RECORD_DEBUG_PUSH: m_commands.push_back(format("push %s", r->name ? r->name : "")); break;
    case NIMBRA_GPU_RECORD_DEBUG_POP: m_commands.push_back("pop"); break;
    case NIMBRA_GPU_RECORD_DEBUG_MARKER: m_commands.push_back(format("marker %s", r->name ? r->name : "")); break;
    case NIMBRA_GPU_RECORD_VIEWPORT:
    case NIMBRA_GPU_RECORD_SCISSOR:
        m_commands.push_back(format("%s %d %d %d %d", r->kind == NIMBRA_GPU_RECORD_VIEWPORT ? "viewport" : "scissor",
                                    r->rect->x, r->rect->y, r->rect->w, r->rect->h));
        break;
    case NIMBRA_GPU_RECORD_BIND_PIPELINE: m_commands.push_back("pipeline " + name_of(r->object)); break;
    case NIMBRA_GPU_RECORD_BIND_TEXTURE:
        m_commands.push_back(format("texture %s %d %s %s", stage_name(v[0]), v[1], name_of(r->object).c_str(),
                                    name_of(r->object2).c_str()));
        break;
    case NIMBRA_GPU_RECORD_BIND_STORAGE:
        m_commands.push_back(format("storage %s %d %s", stage_name(v[0]), v[1], name_of(r->object).c_str()));
        break;
    case NIMBRA_GPU_RECORD_BIND_VERTEX:
        m_commands.push_back(format("vertex %d %s +%d", v[0], name_of(r->object).c_str(), v[1]));
        break;
    case NIMBRA_GPU_RECORD_BIND_INDEX:
        m_commands.push_back(format("index %s %s +%d", v[0] == 1 ? "u32" : "u16", name_of(r->object).c_str(), v[1]));
        break;
    case NIMBRA_GPU_RECORD_UNIFORM: {
        m_commands.push_back(format("uniform %s %d %u", stage_name(v[0]), v[1], r->size));
        const auto* bytes = static_cast<const uint8_t*>(r->data);
        // The bytes are added together with their command line, and clear() empties both lists, so
        // the nth entry here belongs to the nth "uniform" command.
        m_uniforms.emplace_back(bytes, bytes + r->size);
        break;
    }
    case NIMBRA_GPU_RECORD_DRAW: m_commands.push_back(format("draw %d x%d @%d", v[0], v[1], v[2])); break;
    case NIMBRA_GPU_RECORD_DRAW_INDEXED:
        m_commands.push_back(format("draw indexed %d x%d @%d +%d", v[0], v[1], v[2], v[3]));
        break;
    case NIMBRA_GPU_RECORD_DISPATCH: m_commands.push_back(format("dispatch %d %d %d", v[0], v[1], v[2])); break;
    case NIMBRA_GPU_RECORD_COPY:
        m_commands.push_back("copy " + name_of(r->object) + " " + name_of(r->object2));
        break;
    // A kind without its own case still leaves a line, so it shows up in a compared sequence.
    default: m_commands.push_back(format("record %d", r->kind)); break;
    }
}
