// Test side of the GPU recording seam: while a VekGpuRecorder lives, every GPU call
// that reaches the device is kept as one line of text, so a test compares what a
// module recorded with an expected sequence. Objects are named by their debug
// names (textures, targets), file names (shaders), the fragment shader they draw
// with (pipelines) and their creation order (samplers, "sampler#1" ...).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class VekGpuRecorder {
public:
    VekGpuRecorder();
    ~VekGpuRecorder();
    VekGpuRecorder(const VekGpuRecorder&) = delete;
    VekGpuRecorder& operator=(const VekGpuRecorder&) = delete;

    // Recorded commands, in order:
    //   pass <label> color=<target> [+<extra>...] [resolve=<t>] [depth=<t>] clear|load|discard
    //   end | compute <label> | end compute | push <label> | pop | marker <label>
    //   viewport x y w h | scissor x y w h | pipeline <fragment shader>
    //   texture vert|frag|comp <slot> <texture> <sampler> | storage ... | vertex ... | index ...
    //   uniform vert|frag|comp <slot> <bytes> | draw <vertices> x<instances> @<first>
    //   draw indexed <indices> x<instances> @<first> +<vertex offset> | dispatch x y z | copy <from> <to>
    const std::vector<std::string>& commands() const { return m_commands; }
    // Objects created: "texture <name> <w>x<h> f<format> s<samples>", "shader <name>",
    // "sampler#<n> ...", "pipeline <vs> <fs> prim=<p> color=f<format> blend=<desc>".
    const std::vector<std::string>& objects() const { return m_objects; }
    // The bytes of every uniform push, in order.
    const std::vector<std::vector<uint8_t>>& uniforms() const { return m_uniforms; }
    // Commands whose text starts with the prefix.
    std::vector<std::string> commands_starting(const std::string& prefix) const;
    void clear();

    // Called by the seam.
    void record(const void* record);

private:
    std::string name_of(const void* object) const;
    std::vector<std::string> m_commands;
    std::vector<std::string> m_objects;
    std::vector<std::vector<uint8_t>> m_uniforms;
    std::vector<std::pair<const void*, std::string>> m_names;
    int m_samplers = 0;
};
