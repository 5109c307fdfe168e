#include "app/vek_config_read.h"

#include "platform/nimbra_config.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The f32 value of an int or float node; false for any other node.
bool number_value(const NimbraConfigNode* node, double* wide, float* narrow)
{
    const int32_t type = NimbraConfigNode_Type(node);
    if (type == NIMBRA_CONFIG_INT) *wide = (double)node->value.integer;
    else if (type == NIMBRA_CONFIG_FLOAT) *wide = node->value.real;
    else return false;
    *narrow = (float)*wide;
    return true;
}

bool finite_as_f32(double wide, float narrow) { return std::isfinite(wide) && std::isfinite(narrow); }

} // namespace

bool VekConfigRead_Fail(char* message, size_t size, const char* format, ...)
{
    if (message && size) {
        va_list args;
        va_start(args, format);
        vsnprintf(message, size, format, args);
        va_end(args);
    }
    return false;
}

bool VekConfigRead_FailDocument(char* message, size_t size, const NimbraConfigError* error)
{
    return VekConfigRead_Fail(message, size, "%s:%d:%d: %s", error->path, error->line, error->column,
                              error->message);
}

bool VekConfigRead_CheckWritable(const NimbraConfigFile* document, char* message, size_t size)
{
    NimbraConfigError error;
    char* written = nullptr;
    const bool fits = NimbraConfigFile_SerializeYaml(document, &written, nullptr, &error);
    NimbraConfigFile_FreeSerialized(written);
    return fits || VekConfigRead_FailDocument(message, size, &error);
}

const char* VekConfigRead_SourcePath(const NimbraConfigNode* node)
{
    const char* path = NimbraConfigNode_SourcePath(node);
    return path ? path : "<configuration>";
}

bool VekConfigRead_FailInvalid(char* message, size_t size, const char* path, const NimbraConfigNode* node)
{
    return VekConfigRead_Fail(message, size, "invalid setting '%s' at %s:%d:%d", path, VekConfigRead_SourcePath(node),
                              NimbraConfigNode_Line(node), NimbraConfigNode_Column(node));
}

bool VekConfigRead_String(const NimbraConfigFile* document, const char* path, char* out, size_t out_size,
                          char* message, size_t size)
{
    const NimbraConfigNode* node = NimbraConfigFile_GetNode(document, path);
    if (!node) return VekConfigRead_Fail(message, size, "missing required setting '%s'", path);
    if (NimbraConfigNode_Type(node) != NIMBRA_CONFIG_STRING)
        return VekConfigRead_FailInvalid(message, size, path, node);
    const size_t n = strlen(node->value.text);
    if (n >= out_size) return VekConfigRead_Fail(message, size, "setting '%s' is too long", path);
    memcpy(out, node->value.text, n + 1);
    return true;
}

bool VekConfigRead_Bool(const NimbraConfigFile* document, const char* path, uint8_t* out, char* message,
                        size_t size)
{
    const NimbraConfigNode* node = NimbraConfigFile_GetNode(document, path);
    if (!node) return VekConfigRead_Fail(message, size, "missing required setting '%s'", path);
    if (NimbraConfigNode_Type(node) != NIMBRA_CONFIG_BOOL) return VekConfigRead_FailInvalid(message, size, path, node);
    *out = node->value.boolean ? 1 : 0;
    return true;
}

bool VekConfigRead_Int(const NimbraConfigFile* document, const char* path, int32_t min, int32_t max, int32_t* out,
                       char* message, size_t size)
{
    const NimbraConfigNode* node = NimbraConfigFile_GetNode(document, path);
    if (!node) return VekConfigRead_Fail(message, size, "missing required setting '%s'", path);
    if (NimbraConfigNode_Type(node) != NIMBRA_CONFIG_INT) return VekConfigRead_FailInvalid(message, size, path, node);
    const int64_t v = node->value.integer;
    if (v < min || v > max)
        return VekConfigRead_Fail(message, size, "setting '%s' is outside [%d, %d]", path, (int)min, (int)max);
    *out = (int32_t)v;
    return true;
}

bool VekConfigRead_Number(const NimbraConfigFile* document, const char* path, double min, double max, float* out,
                          char* message, size_t size)
{
    const NimbraConfigNode* node = NimbraConfigFile_GetNode(document, path);
    if (!node) return VekConfigRead_Fail(message, size, "missing required setting '%s'", path);
    double wide;
    float narrow;
    if (!number_value(node, &wide, &narrow))
        return VekConfigRead_Fail(message, size, "setting '%s' must be numeric", path);
    if (!finite_as_f32(wide, narrow) || !(wide >= min && wide <= max) || !(narrow >= min && narrow <= max))
        return VekConfigRead_Fail(message, size, "setting '%s' is outside [%g, %g]", path, min, max);
    *out = narrow;
    return true;
}

bool VekConfigRead_Color(const NimbraConfigFile* document, const char* path, float out[3], char* message,
                         size_t size)
{
    const NimbraConfigNode* node = NimbraConfigFile_GetNode(document, path);
    if (!node) return VekConfigRead_Fail(message, size, "missing required setting '%s'", path);
    if (NimbraConfigNode_Type(node) != NIMBRA_CONFIG_SEQUENCE)
        return VekConfigRead_FailInvalid(message, size, path, node);
    if (NimbraConfigNode_SequenceCount(node) != 3)
        return VekConfigRead_Fail(message, size, "'%s' must contain three numbers", path);
    float values[3];
    for (uint64_t i = 0; i < 3; ++i) {
        double wide = 0.0;
        float narrow = 0.0f;
        if (!number_value(NimbraConfigNode_SequenceGet(node, i), &wide, &narrow) || !finite_as_f32(wide, narrow) ||
            !(wide >= 0.0))
            return VekConfigRead_Fail(message, size, "'%s' values must be finite and non-negative", path);
        values[i] = narrow;
    }
    memcpy(out, values, sizeof(values));
    return true;
}
