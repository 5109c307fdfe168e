// The flight-model extension reader on arbitrary JSON: the input is the extension value
// of a component in an otherwise valid craft document; the reader accepts or refuses
// the document with its one message and never reads past the text.
#include "assets/flight_extension.h"
#include "assets/nimbra_gltf.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string value((const char*)data, size);
    const std::string text =
        "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":["
        "{\"name\":\"root\",\"children\":[1],\"extensions\":{\"NIMBRA_flight_model\":{\"role\":\"model\"}}},"
        "{\"name\":\"c\",\"mesh\":0,\"children\":[2],\"extensions\":{\"NIMBRA_flight_model\":" +
        value +
        "}},"
        "{\"name\":\"h\",\"extensions\":{\"NIMBRA_flight_model\":" +
        value + "}}],\"meshes\":[{\"primitives\":[{\"attributes\":{}}]}]}";
    char error[NIMBRA_GLTF_ERROR_SIZE];
    NimbraGltf* gltf = NimbraGltf_ParseMemory((const uint8_t*)text.data(), text.size(), "fuzz", error, sizeof(error));
    if (!gltf) {
        if (!error[0]) abort();
        return 0;
    }
    for (int32_t n = 0; n < 3; ++n) {
        const int32_t role = node_role(gltf, n);
        if (role < FLIGHT_ROLE_NONE || role > FLIGHT_ROLE_INVALID) abort();
    }
    // A refusal always says why.
    char message[256] = "stale";
    if (!flight_extension_check_document(gltf, message, sizeof(message)) && (!message[0] || !strcmp(message, "stale")))
        abort();
    // The same text set directly takes the reader's own path.
    if (set_flight_extension(gltf, 1, value.c_str())) (void)node_role(gltf, 1);
    NimbraGltf_Free(gltf);
    return 0;
}
