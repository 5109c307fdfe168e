#include "assets/vek_flight_assets.h"

#include "platform/nimbra_config.h"
#include "platform/nimbra_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kModelsListPath = "flight/vek98-models.yaml";
const char* const kMissingSource = "flight catalog";

enum { kMessageMax = 383 };

void clear_error(char* error, size_t size)
{
    if (error && size > 0) error[0] = '\0';
}

// "<source>:<line>: <key path>: <message>" for the offending node.
void schema_error(char* error, size_t size, const NimbraConfigNode* node, const char* key_path, const char* format,
                  ...) __attribute__((format(printf, 5, 6)));
void schema_error(char* error, size_t size, const NimbraConfigNode* node, const char* key_path, const char* format,
                  ...)
{
    if (!error || size == 0) return;
    char message[kMessageMax + 1];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    const char* source = node ? NimbraConfigNode_SourcePath(node) : nullptr;
    if (!source || !source[0]) source = kMissingSource;
    snprintf(error, size, "%s:%d: %s: %s", source, node ? NimbraConfigNode_Line(node) : 0, key_path, message);
}

// A species given as text: its decimal number (blanks around it allowed), 0..160;
// -1 otherwise. Species names are not resolved yet.
int32_t species_from_text(const char* text)
{
    if (!text || !text[0]) return -1;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    if (!((*p >= '0' && *p <= '9') || *p == '-')) return -1;
    bool negative = *p == '-';
    if (negative) ++p;
    int64_t value = 0;
    int32_t digits = 0;
    while (*p >= '0' && *p <= '9') {
        if (value < 1000000) value = value * 10 + (*p - '0');
        ++digits;
        ++p;
    }
    if (digits == 0) return -1;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p) return -1;
    if (negative) value = -value;
    return value >= 0 && value < VEK_FLIGHT_CATALOG_SPECIES ? (int32_t)value : -1;
}

int32_t species_of(const NimbraConfigNode* node)
{
    int32_t type = NimbraConfigNode_Type(node);
    if (type == NIMBRA_CONFIG_INT) {
        int64_t v = NimbraConfigNode_Int(node, -1);
        return v >= 0 && v < VEK_FLIGHT_CATALOG_SPECIES ? (int32_t)v : -1;
    }
    if (type == NIMBRA_CONFIG_STRING) return species_from_text(NimbraConfigNode_String(node, nullptr));
    return -1;
}

// Checks the keys of a mapping against the allowed list, in document order.
bool check_keys(const NimbraConfigNode* map, const char* const* allowed, int32_t allowed_count, const char* key_path,
                char* error, size_t size)
{
    uint64_t count = NimbraConfigNode_MapCount(map);
    for (uint64_t i = 0; i < count; ++i) {
        const char* key = NimbraConfigNode_MapKeyAt(map, i);
        const NimbraConfigNode* value = NimbraConfigNode_MapValueAt(map, i);
        bool known = false;
        for (int32_t k = 0; k < allowed_count; ++k) known = known || strcmp(key, allowed[k]) == 0;
        if (!known) {
            schema_error(error, size, value, key_path, "unknown key '%s'", key);
            return false;
        }
        for (uint64_t j = 0; j < i; ++j) {
            if (strcmp(NimbraConfigNode_MapKeyAt(map, j), key) == 0) {
                schema_error(error, size, value, key_path, "duplicate key '%s'", key);
                return false;
            }
        }
    }
    return true;
}

// A relative path that stays inside its root, stored as given.
bool read_path(const NimbraConfigNode* node, const char* key_path, char* out, char* error, size_t size)
{
    const char* text = NimbraConfigNode_Type(node) == NIMBRA_CONFIG_STRING ? NimbraConfigNode_String(node, "") : "";
    if (!text[0]) {
        schema_error(error, size, node, key_path, "expected a non-empty path");
        return false;
    }
    if (text[0] == '/' || strstr(text, "../") || strstr(text, "/..") ||
        strlen(text) >= VEK_FLIGHT_CATALOG_PATH_MAX) {
        schema_error(error, size, node, key_path, "path is absolute, escaping, or too long");
        return false;
    }
    Nimbra_CopyString(out, VEK_FLIGHT_CATALOG_PATH_MAX, text);
    return true;
}

bool read_models(const NimbraConfigNode* models, VekFlightAssetCatalog* catalog, char* error, size_t size)
{
    if (NimbraConfigNode_Type(models) != NIMBRA_CONFIG_SEQUENCE) {
        schema_error(error, size, models, "models", "expected a sequence");
        return false;
    }
    uint64_t count = NimbraConfigNode_SequenceCount(models);
    if (count > VEK_FLIGHT_CATALOG_SPECIES) {
        schema_error(error, size, models, "models", "too many model rows");
        return false;
    }
    static const char* const kRowKeys[] = {"species", "path"};
    bool seen[VEK_FLIGHT_CATALOG_SPECIES] = {};
    for (uint64_t i = 0; i < count; ++i) {
        const NimbraConfigNode* row = NimbraConfigNode_SequenceGet(models, i);
        char key_path[32];
        snprintf(key_path, sizeof(key_path), "models[%zu]", (size_t)i);
        if (NimbraConfigNode_Type(row) != NIMBRA_CONFIG_MAP) {
            schema_error(error, size, row, key_path, "expected a mapping");
            return false;
        }
        if (!check_keys(row, kRowKeys, 2, key_path, error, size)) return false;
        int32_t species = species_of(NimbraConfigNode_MapGet(row, "species"));
        if (species < 0) {
            schema_error(error, size, row, key_path, "invalid species");
            return false;
        }
        if (seen[species]) {
            schema_error(error, size, row, key_path, "duplicate species %d", species);
            return false;
        }
        seen[species] = true;
        VekFlightAssetModelRow* out = &catalog->models[catalog->model_count];
        out->species = (int16_t)species;
        if (!read_path(NimbraConfigNode_MapGet(row, "path"), key_path, out->path, error, size)) return false;
        ++catalog->model_count;
    }
    return true;
}

} // namespace

VekFlightAssetCatalog* VekFlightAssets_ReadDocument(const NimbraConfigFile* document, int32_t kind, char* error,
                                                    size_t error_size)
{
    clear_error(error, error_size);
    if (kind != VEK_FLIGHT_CATALOG_VEK98_MODELS) {
        if (error && error_size > 0) snprintf(error, error_size, "flight catalog kind %d is not available", kind);
        return nullptr;
    }
    auto* catalog = (VekFlightAssetCatalog*)calloc(1, sizeof(VekFlightAssetCatalog));
    if (!catalog) {
        if (error && error_size > 0) snprintf(error, error_size, "allocation failed for %s", kModelsListPath);
        return nullptr;
    }
    catalog->kind = kind;
    const NimbraConfigNode* root = NimbraConfigFile_Root(document);
    // The version is looked up before the root's type is known, so a document that
    // is not a mapping reports the version.
    const NimbraConfigNode* version = NimbraConfigNode_MapGet(root, "version");
    static const char* const kTopKeys[] = {"version", "models"};
    bool ok = true;
    if (NimbraConfigNode_Type(version) != NIMBRA_CONFIG_INT || NimbraConfigNode_Int(version, 0) != 1) {
        schema_error(error, error_size, version, "version", "expected version 1");
        ok = false;
    } else if (NimbraConfigNode_Type(root) != NIMBRA_CONFIG_MAP) {
        schema_error(error, error_size, root, "", "expected a mapping");
        ok = false;
    } else {
        ok = check_keys(root, kTopKeys, 2, "", error, error_size) &&
             read_models(NimbraConfigNode_MapGet(root, "models"), catalog, error, error_size);
    }
    if (!ok) {
        free(catalog);
        return nullptr;
    }
    return catalog;
}

VekFlightAssetCatalog* VekFlightAssets_Open(NimbraVfs* vfs, int32_t kind, char* error, size_t error_size)
{
    clear_error(error, error_size);
    if (kind != VEK_FLIGHT_CATALOG_VEK98_MODELS) return VekFlightAssets_ReadDocument(nullptr, kind, error, error_size);
    NimbraConfigFile* document = nullptr;
    NimbraConfigError load{};
    if (!vfs || !NimbraConfigFile_LoadYamlEx(vfs, 3, kModelsListPath, &document, &load)) {
        if (error && error_size > 0) {
            snprintf(error, error_size, "%s:%d: %s", kModelsListPath, vfs ? load.line : 0,
                     vfs ? load.message : "no file system");
        }
        return nullptr;
    }
    VekFlightAssetCatalog* catalog = VekFlightAssets_ReadDocument(document, kind, error, error_size);
    NimbraConfigFile_Destroy(document);
    return catalog;
}

void VekFlightAssets_Close(VekFlightAssetCatalog* catalog) { free(catalog); }

int32_t VekFlightAssets_Count(const VekFlightAssetCatalog* catalog) { return catalog ? catalog->model_count : 0; }

const VekFlightAssetModelRow* VekFlightAssets_Find(const VekFlightAssetCatalog* catalog, int16_t species)
{
    if (!catalog) return nullptr;
    for (int32_t i = 0; i < catalog->model_count; ++i) {
        if (catalog->models[i].species == species) return &catalog->models[i];
    }
    return nullptr;
}
