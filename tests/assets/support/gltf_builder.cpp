/*
 * Assembles glTF documents by joining JSON fragments, without a JSON library. The triangle's bytes
 * are encoded as base64 into the shared mesh members, and text() puts six nodes in front of them.
 * Fragments are not checked, so a test can insert broken ones; commas are the business of whoever
 * supplies the fragment.
 */
#include "assets/support/gltf_builder.h"

#include <cstring>

std::string VekTestGltf_Base64(const std::vector<uint8_t>& bytes)
{
    static const char* const kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Takes three bytes to four digits. A missing second or third byte counts as zero bits and
    // shows as '=': the single byte 01 gives "AQ==", and the 44 triangle bytes end in one '='.
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = (uint32_t)bytes[i] << 16;
        if (i + 1 < bytes.size()) v |= (uint32_t)bytes[i + 1] << 8;
        if (i + 2 < bytes.size()) v |= bytes[i + 2];
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
    }
    return out;
}

std::vector<uint8_t> VekTestGltf_TriangleBytes()
{
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 2, 0};
    const uint16_t indices[3] = {0, 1, 2};
    // Positions fill bytes 0 to 35 and indices 36 to 41. The buffer views in
    // VekTestGltf_TriangleMembers repeat these numbers, so both must change together.
    std::vector<uint8_t> bytes(44, 0);
    memcpy(bytes.data(), positions, sizeof(positions));
    memcpy(bytes.data() + 36, indices, sizeof(indices));
    return bytes;
}

std::string VekTestGltf_TriangleMembers()
{
    return "\"buffers\":[{\"byteLength\":44,\"uri\":\"data:application/octet-stream;base64," +
           VekTestGltf_Base64(VekTestGltf_TriangleBytes()) +
           "\"}],"
           "\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":36},"
           "{\"buffer\":0,\"byteOffset\":36,\"byteLength\":6}],"
           "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\","
           "\"min\":[0,0,0],\"max\":[1,2,0]},"
           "{\"bufferView\":1,\"componentType\":5123,\"count\":3,\"type\":\"SCALAR\"}],"
           "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"indices\":1}]}]";
}

namespace {
// Joins one node object. `head` has no leading comma, while `members` must bring its own. With
// neither head nor extension a name is written, so that the object is not empty and a comma may
// follow.
std::string node(const std::string& head, const std::string& extension, const std::string& members)
{
    std::string out = "{" + head;
    if (!extension.empty()) out += std::string(head.empty() ? "" : ",") + "\"extensions\":{\"NIMBRA_flight_model\":" + extension + "}";
    else if (head.empty()) out += "\"name\":\"plain\"";
    return out + members + "}";
}
} // namespace

std::string VekTestFlightDoc::text() const
{
    // Node numbers come from the order of the node() calls, and the children lists depend on it:
    // [1,3] for the root, [2] in the default component_head and [4] for the second component.
    return "{\"asset\":{\"version\":\"2.0\"},\"extensionsUsed\":[\"NIMBRA_flight_model\"],\"scene\":0,"
           "\"scenes\":[{\"nodes\":[0]}],\"nodes\":[" +
           node("\"children\":[1,3]", root, root_members) + "," +
           node(component_head, component, component_members) + "," +
           node("\"translation\":[1,2,3]", hardpoint, hardpoint_members) + "," +
           node("\"mesh\":0,\"children\":[4]", component2, "") + "," +
           node("\"translation\":[0,0,-1]", glow, glow_members) + "," + node("", loose, "") + "]," +
           VekTestGltf_TriangleMembers() + extra_document + "}";
}
