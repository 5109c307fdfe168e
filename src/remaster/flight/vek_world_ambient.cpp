/*
 * Reads ambient colours per battle from YAML into a library record, and turns such a record back
 * into YAML text. Loading changes a local copy of the caller's library, map by map in file order,
 * and copies it back only at the end, so a failed load leaves the caller's data alone. Emitting
 * builds a tree of linked values in the file-level arrays, hands its root to the config writer
 * under the key "battles" and copies the text out. Those arrays are shared between calls, so two
 * emits must not overlap.
 */
#include "remaster/flight/vek_world_ambient.h"

#include <cmath>
#include <cstring>

#include "platform/nimbra_config.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_number.h"

namespace {

// The value tree EmitYaml hands to the YAML writer: battles -> maps of id and seven
// colours of three floats, one map per present entry.
NimbraConfigValue s_items[VEK_WORLD_AMBIENT_ENTRIES];
// Eight keys per map: the id first, then the seven colours. The values point at one another, so
// they have to outlive the loop that links them.
NimbraConfigValueEntry s_keys[VEK_WORLD_AMBIENT_ENTRIES][8];
NimbraConfigValue s_ids[VEK_WORLD_AMBIENT_ENTRIES];
NimbraConfigValue s_colours[VEK_WORLD_AMBIENT_ENTRIES][7];
NimbraConfigValue s_channels[VEK_WORLD_AMBIENT_ENTRIES][7][3];

// The colour keys in vector order (VEK_AMBIENT_*).
const char* const kColourKeys[7] = {"pos_x", "neg_x", "pos_y", "neg_y", "pos_z", "neg_z", "sun_color"};

// The entry a map's id names, or -1.
int32_t entry_of(const NimbraConfigNode* id)
{
    const int32_t type = NimbraConfigNode_Type(id);
    if (type == NIMBRA_CONFIG_STRING) {
        const char* text = NimbraConfigNode_String(id, "");
        return std::strcmp(text, "default") == 0 ? 0 : -1;
    }
    if (type == NIMBRA_CONFIG_INT) {
        const int64_t battle = NimbraConfigNode_Int(id, -1);
        // The range is tested on the 64-bit value before narrowing, so a huge id cannot wrap into
        // a valid entry. Battle 0 gives entry 1, battle 31 gives entry 32, and 32 gives -1.
        return battle >= 0 && battle < VEK_WORLD_AMBIENT_BATTLES ? (int32_t)battle + 1 : -1;
    }
    return -1;
}

bool is_number(const NimbraConfigNode* node)
{
    const int32_t type = NimbraConfigNode_Type(node);
    return type == NIMBRA_CONFIG_INT || type == NIMBRA_CONFIG_FLOAT;
}

// Red, green and blue from a sequence of exactly three numbers; false leaves `out`.
// A number past the float range counts as no number: it could not be written back.
bool read_colour(const NimbraConfigNode* node, float out[4])
{
    if (NimbraConfigNode_Type(node) != NIMBRA_CONFIG_SEQUENCE || NimbraConfigNode_SequenceCount(node) != 3)
        return false;
    float rgb[3];
    for (uint64_t i = 0; i < 3; ++i) {
        const NimbraConfigNode* item = NimbraConfigNode_SequenceGet(node, i);
        if (!is_number(item)) return false;
        rgb[i] = (float)NimbraConfigNode_Float(item, 0.0);
        // This test has to follow the narrowing to float: 1e39 is finite as a double but infinite
        // as a float.
        if (!std::isfinite(rgb[i])) return false;
    }
    // Copied only once all three channels have passed, and without touching the fourth float of
    // the vector.
    std::memcpy(out, rgb, sizeof(rgb));
    return true;
}

// An unreadable colour is passed over on its own, and the entry is marked present even if none
// could be read. A second map with the same id overwrites only the colours it gives.
void apply_map(const NimbraConfigNode* map, VekWorldAmbientLibrary* library)
{
    const int32_t entry = entry_of(NimbraConfigNode_MapGet(map, "id"));
    if (entry < 0) return;
    VekWorldAmbient& ambient = library->entries[entry];
    for (int k = 0; k < 7; ++k) read_colour(NimbraConfigNode_MapGet(map, kColourKeys[k]), ambient.vectors[k]);
    // Entry 32 needs bit 32, so the shift has to be done in 64 bits.
    library->present |= (uint64_t)1 << entry;
}

} // namespace

bool VekWorldAmbient_LoadYaml(NimbraVfs* vfs, int32_t root, const char* path, VekWorldAmbientLibrary* library)
{
    if (!vfs || !path || !library) return false;
    NimbraConfigFile* document = nullptr;
    NimbraConfigError error;
    if (!NimbraConfigFile_LoadYamlEx(vfs, root, path, &document, &error)) return false;
    const NimbraConfigNode* top = NimbraConfigFile_Root(document);
    if (NimbraConfigNode_Type(top) != NIMBRA_CONFIG_MAP) {
        Nimbra_LogWarn("vek.assets", "%s: world ambient root is not a mapping", path);
        NimbraConfigFile_Destroy(document);
        return false;
    }
    // Starting from the caller's values means that colours the file leaves out survive, and
    // presence bits already set stay set.
    VekWorldAmbientLibrary work = *library;
    const NimbraConfigNode* battles = NimbraConfigNode_MapGet(top, "battles");
    if (NimbraConfigNode_Type(battles) == NIMBRA_CONFIG_SEQUENCE) {
        const uint64_t count = NimbraConfigNode_SequenceCount(battles);
        for (uint64_t i = 0; i < count; ++i) {
            const NimbraConfigNode* item = NimbraConfigNode_SequenceGet(battles, i);
            if (NimbraConfigNode_Type(item) == NIMBRA_CONFIG_MAP) apply_map(item, &work);
        }
    }
    NimbraConfigFile_Destroy(document);
    *library = work;
    return true;
}

size_t VekWorldAmbient_EmitYaml(const VekWorldAmbientLibrary* library, char* text, size_t capacity)
{
    if (!library || !text || capacity == 0) return 0;

    uint64_t count = 0;
    for (int32_t e = 0; e < VEK_WORLD_AMBIENT_ENTRIES; ++e) {
        if (!(library->present & ((uint64_t)1 << e))) continue;
        // n numbers the slots and e the entries, so gaps close up: with entries 0 and 5 present,
        // entry 5 goes to slot 1 and is written with id 4.
        const uint64_t n = count++;
        NimbraConfigValue& id = s_ids[n];
        id = {};
        if (e == 0) {
            id.type = NIMBRA_CONFIG_STRING;
            id.value.text = "default";
        } else {
            id.type = NIMBRA_CONFIG_INT;
            id.value.integer = e - 1;
        }
        s_keys[n][0] = {"id", &id};
        for (int k = 0; k < 7; ++k) {
            for (int c = 0; c < 3; ++c) {
                NimbraConfigValue& channel = s_channels[n][k][c];
                channel = {};
                channel.type = NIMBRA_CONFIG_FLOAT;
                channel.value.real = Nimbra_ShortestDoubleOfFloat(library->entries[e].vectors[k][c]);
            }
            NimbraConfigValue& colour = s_colours[n][k];
            colour = {};
            colour.type = NIMBRA_CONFIG_SEQUENCE;
            colour.value.items = s_channels[n][k];
            colour.count = 3;
            s_keys[n][1 + k] = {kColourKeys[k], &colour};
        }
        NimbraConfigValue& item = s_items[n];
        item = {};
        item.type = NIMBRA_CONFIG_MAP;
        item.value.entries = s_keys[n];
        item.count = 8;
    }
    NimbraConfigValue battles = {};
    battles.type = NIMBRA_CONFIG_SEQUENCE;
    battles.value.items = s_items;
    battles.count = count;

    NimbraConfigFile* document = nullptr;
    NimbraConfigError error;
    if (!NimbraConfigFile_CreateMap(NIMBRA_CONFIG_NO_ROOT, VEK_WORLD_AMBIENT_PATH, &document, &error)) return 0;
    char* yaml = nullptr;
    size_t length = 0;
    const bool made = NimbraConfigFile_SetValue(document, "battles", &battles, &error) &&
                      NimbraConfigFile_SerializeYaml(document, &yaml, &length, &error);
    NimbraConfigFile_Destroy(document);
    if (!made) return 0;
    size_t result = 0;
    // Strictly less, to leave room for the terminating 0: a text of 100 bytes needs a capacity of
    // 101. Otherwise the buffer stays untouched.
    if (length < capacity) {
        std::memcpy(text, yaml, length);
        text[length] = '\0';
        result = length;
    }
    NimbraConfigFile_FreeSerialized(yaml);
    return result;
}
