// Small glTF documents as JSON text for the adapter and extension tests: a data-URI
// buffer with one triangle, and a flight-model document whose node extensions and
// transforms a test can replace one at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::string VekTestGltf_Base64(const std::vector<uint8_t>& bytes);
// Three VEC3 float positions (0,0,0), (1,0,0), (0,2,0) then three u16 indices 0, 1, 2
// and two bytes of padding: 44 bytes.
std::vector<uint8_t> VekTestGltf_TriangleBytes();
// The pieces of a triangle document: "buffers", "bufferViews", "accessors" and "meshes"
// members (without braces), buffer 0 holding VekTestGltf_TriangleBytes as a data URI.
std::string VekTestGltf_TriangleMembers();

// A flight-model document: node 0 the root (children 1 and 3), node 1 a component
// (mesh 0) with hardpoint node 2, node 3 a component with engine-glow node 4, node 5
// outside the scene without the extension. Each field is the raw JSON text of that
// node's extension value (empty: no extension) or of extra node members.
struct VekTestFlightDoc {
    std::string root = "{\"role\":\"model\"}";
    std::string component = "{\"role\":\"component\",\"meshType\":1}";
    std::string hardpoint = "{\"role\":\"hardpoint\",\"type\":3}";
    std::string component2 = "{\"role\":\"component\",\"meshType\":7}";
    std::string glow = "{\"role\":\"engineGlow\",\"coreColor\":[1,1,1,1],\"outerColor\":[0,0,0,0]}";
    std::string loose;
    std::string root_members;       // e.g. ",\"scale\":[2,2,2]"
    std::string component_head = "\"mesh\":0,\"children\":[2]";  // node 1
    std::string component_members;  // node 1
    std::string hardpoint_members;  // node 2
    std::string glow_members = ",\"scale\":[1,1,1]";  // node 4
    std::string extra_document;     // e.g. ",\"skins\":[...]"
    std::string text() const;
};
