// Configuration loader on arbitrary text. Whatever loads must also be writable, and
// the written text must load again and write back byte for byte the same.
#include "platform/nimbra_config.h"

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The loader logs nesting, key and expansion failures; keep the run quiet.
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NimbraConfigFile* document = nullptr;
    NimbraConfigError error;
    if (!NimbraConfigFile_ParseYaml(1, "fuzz.yaml", (const char*)data, size, &document, &error)) {
        if (document || error.code == 0 || !error.message[0]) abort();
        return 0;
    }
    if (!document) abort();
    // Touch the query side as callers would.
    (void)NimbraConfigFile_GetNode(document, "a.b[0]");
    if (NimbraConfigFile_Root(document)) {
        char* first = nullptr;
        size_t first_length = 0;
        if (!NimbraConfigFile_SerializeYaml(document, &first, &first_length, &error)) {
            // Aliases may expand a document beyond what a load accepts; such a tree
            // is refused whole rather than written.
            if (strstr(error.message, "would be larger than") == nullptr) abort();
            NimbraConfigFile_Destroy(document);
            return 0;
        }
        NimbraConfigFile* again = nullptr;
        if (!NimbraConfigFile_ParseYaml(1, "fuzz.yaml", first, first_length, &again, &error)) abort();
        char* second = nullptr;
        size_t second_length = 0;
        if (!NimbraConfigFile_SerializeYaml(again, &second, &second_length, &error)) abort();
        if (second_length != first_length || memcmp(first, second, first_length) != 0) abort();
        // Copies and merges of what loaded stay writable too.
        NimbraConfigFile* merged = nullptr;
        if (!NimbraConfigFile_Overlay(document, again, &merged, &error)) abort();
        NimbraConfigFile_FreeSerialized(second);
        second = nullptr;
        if (!NimbraConfigFile_SerializeYaml(merged, &second, &second_length, &error) &&
            strstr(error.message, "would be larger than") == nullptr)
            abort();
        NimbraConfigFile_Destroy(merged);
        NimbraConfigFile_FreeSerialized(second);
        NimbraConfigFile_FreeSerialized(first);
        NimbraConfigFile_Destroy(again);
    }
    NimbraConfigFile_Destroy(document);
    return 0;
}
