/*
 * Reads typed settings from a configuration document and turns a failure into one message that
 * names the setting and, where known, its place in the source. The readers share one path: find
 * the node, check its type, check its value, and write the output last, so a failed read leaves
 * the output untouched. The failure helpers return false themselves, which lets a reader report
 * and leave in a single return statement.
 */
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
    // Hands back the value both as a double and rounded to float, so that callers can check it
    // before and after rounding.
    const int32_t type = NimbraConfigNode_Type(node);
    if (type == NIMBRA_CONFIG_INT) *wide = (double)node->value.integer;
    else if (type == NIMBRA_CONFIG_FLOAT) *wide = node->value.real;
    else return false;
    *narrow = (float)*wide;
    return true;
}

// A value such as 1e300 is finite as a double but becomes infinity as a float, so both are tested.
bool finite_as_f32(double wide, float narrow) { return std::isfinite(wide) && std::isfinite(narrow); }

} // namespace

// A null or zero-sized message only drops the text; the result is false either way. Text that is
// too long is cut to the buffer and stays terminated.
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

// Serializes the whole document and throws the text away, just to learn whether it can be written.
// The message then carries the serializer's own error and position.
bool VekConfigRead_CheckWritable(const NimbraConfigFile* document, char* message, size_t size)
{
    NimbraConfigError error;
    char* written = nullptr;
    const bool fits = NimbraConfigFile_SerializeYaml(document, &written, nullptr, &error);
    // The text is released on both outcomes; the message below needs only the error.
    NimbraConfigFile_FreeSerialized(written);
    return fits || VekConfigRead_FailDocument(message, size, &error);
}

const char* VekConfigRead_SourcePath(const NimbraConfigNode* node)
{
    const char* path = NimbraConfigNode_SourcePath(node);
    return path ? path : "<configuration>";
}

// Returns the buffer it fills, so a call can stand directly among the arguments of a message. A
// null node or one without a positive line gives an empty string, and the message then simply has
// no position.
const char* VekConfigRead_Where(const NimbraConfigNode* node, char* out, size_t size)
{
    if (!out || size == 0) return "";
    out[0] = '\0';
    if (node && NimbraConfigNode_Line(node) > 0)
        snprintf(out, size, " at %s:%d:%d", VekConfigRead_SourcePath(node), NimbraConfigNode_Line(node),
                 NimbraConfigNode_Column(node));
    return out;
}

// Used for a missing setting, which has no node and so no line: only the document's path can be
// named.
const char* VekConfigRead_In(const NimbraConfigFile* document, char* out, size_t size)
{
    if (!out || size == 0) return "";
    out[0] = '\0';
    const char* path = NimbraConfigNode_SourcePath(NimbraConfigFile_Root(document));
    if (path && path[0]) snprintf(out, size, " in %s", path);
    return out;
}

// Adds the position to a message that is already there, so the buffer must hold terminated text on
// entry.
bool VekConfigRead_FailAt(char* message, size_t size, const NimbraConfigNode* node)
{
    if (!message || size == 0) return false;
    char where[VEK_CONFIG_WHERE_MAX];
    VekConfigRead_Where(node, where, sizeof(where));
    const size_t used = strlen(message);
    // Needs room for at least one character besides the terminator: in a buffer of 10, a message
    // of 9 characters is left as it is. A longer position is cut to fit.
    if (used + 1 < size) snprintf(message + used, size - used, "%s", where);
    return false;
}

bool VekConfigRead_FailInvalid(char* message, size_t size, const char* path, const NimbraConfigNode* node,
                               const char* expected)
{
    char where[VEK_CONFIG_WHERE_MAX];
    return VekConfigRead_Fail(message, size, "invalid setting '%s'%s: expected %s", path,
                              VekConfigRead_Where(node, where, sizeof(where)), expected);
}

namespace {

// Takes the document, not a node, because the lookup found none.
bool fail_missing(const NimbraConfigFile* document, const char* path, const char* expected, char* message,
                  size_t size)
{
    char in[VEK_CONFIG_WHERE_MAX];
    return VekConfigRead_Fail(message, size, "missing required setting '%s'%s: expected %s", path,
                              VekConfigRead_In(document, in, sizeof(in)), expected);
}

} // namespace

// The limit named in the messages is one less than out_size, since the terminator takes a byte.
bool VekConfigRead_String(const NimbraConfigFile* document, const char* path, char* out, size_t out_size,
                          char* message, size_t size)
{
    char expected[64];
    snprintf(expected, sizeof(expected), "text of at most %zu characters", out_size ? out_size - 1 : 0);
    const NimbraConfigNode* node = NimbraConfigFile_GetNode(document, path);
    if (!node) return fail_missing(document, path, expected, message, size);
    if (NimbraConfigNode_Type(node) != NIMBRA_CONFIG_STRING)
        return VekConfigRead_FailInvalid(message, size, path, node, expected);
    const size_t n = strlen(node->value.text);
    char where[VEK_CONFIG_WHERE_MAX];
    // With an out_size of 8, 7 characters fit and 8 are refused instead of being cut. An out_size
    // of 0 refuses even empty text, so the copy below never runs without room.
    if (n >= out_size)
        return VekConfigRead_Fail(message, size, "setting '%s' is too long%s: expected at most %zu characters", path,
                                  VekConfigRead_Where(node, where, sizeof(where)), out_size ? out_size - 1 : 0);
    // The extra byte copies the terminator.
    memcpy(out, node->value.text, n + 1);
    return true;
}

bool VekConfigRead_Bool(const NimbraConfigFile* document, const char* path, uint8_t* out, char* message,
                        size_t size)
{
    const char* const expected = "true or false";
    const NimbraConfigNode* node = NimbraConfigFile_GetNode(document, path);
    if (!node) return fail_missing(document, path, expected, message, size);
    // Only a real boolean node is accepted; an integer 0 or 1 is reported as invalid.
    if (NimbraConfigNode_Type(node) != NIMBRA_CONFIG_BOOL)
        return VekConfigRead_FailInvalid(message, size, path, node, expected);
    *out = node->value.boolean ? 1 : 0;
    return true;
}

bool VekConfigRead_Int(const NimbraConfigFile* document, const char* path, int32_t min, int32_t max, int32_t* out,
                       char* message, size_t size)
{
    char expected[64];
    snprintf(expected, sizeof(expected), "an integer in [%d, %d]", (int)min, (int)max);
    const NimbraConfigNode* node = NimbraConfigFile_GetNode(document, path);
    if (!node) return fail_missing(document, path, expected, message, size);
    if (NimbraConfigNode_Type(node) != NIMBRA_CONFIG_INT)
        return VekConfigRead_FailInvalid(message, size, path, node, expected);
    const int64_t v = node->value.integer;
    char where[VEK_CONFIG_WHERE_MAX];
    // Compared in 64 bits before narrowing: 4294967297 would become 1 as an int32_t and could pass
    // the range. Both limits are themselves allowed.
    if (v < min || v > max)
        return VekConfigRead_Fail(message, size, "setting '%s' is outside [%d, %d]%s", path, (int)min, (int)max,
                                  VekConfigRead_Where(node, where, sizeof(where)));
    *out = (int32_t)v;
    return true;
}

// Accepts integer and float nodes alike, so a whole number may be written without a decimal point.
bool VekConfigRead_Number(const NimbraConfigFile* document, const char* path, double min, double max, float* out,
                          char* message, size_t size)
{
    char expected[96];
    snprintf(expected, sizeof(expected), "a number in [%g, %g]", min, max);
    const NimbraConfigNode* node = NimbraConfigFile_GetNode(document, path);
    if (!node) return fail_missing(document, path, expected, message, size);
    double wide;
    float narrow;
    char where[VEK_CONFIG_WHERE_MAX];
    // Built before the checks because both failure messages below use it.
    VekConfigRead_Where(node, where, sizeof(where));
    if (!number_value(node, &wide, &narrow))
        return VekConfigRead_Fail(message, size, "setting '%s' must be numeric%s: expected %s", path, where, expected);
    // Both forms must lie in the range, since rounding can carry a value across a limit. With a
    // maximum of 1, the value 1.00000001 rounds to 1 as a float but is still refused, because the
    // double is outside.
    if (!finite_as_f32(wide, narrow) || !(wide >= min && wide <= max) || !(narrow >= min && narrow <= max))
        return VekConfigRead_Fail(message, size, "setting '%s' is outside [%g, %g]%s", path, min, max, where);
    *out = narrow;
    return true;
}

bool VekConfigRead_Color(const NimbraConfigFile* document, const char* path, float out[3], char* message,
                         size_t size)
{
    const char* const expected = "three numbers, each at least 0";
    const NimbraConfigNode* node = NimbraConfigFile_GetNode(document, path);
    if (!node) return fail_missing(document, path, expected, message, size);
    if (NimbraConfigNode_Type(node) != NIMBRA_CONFIG_SEQUENCE)
        return VekConfigRead_FailInvalid(message, size, path, node, expected);
    char where[VEK_CONFIG_WHERE_MAX];
    VekConfigRead_Where(node, where, sizeof(where));
    // The count must be exactly three; a fourth value is refused, not ignored.
    if (NimbraConfigNode_SequenceCount(node) != 3)
        return VekConfigRead_Fail(message, size, "'%s' must contain three numbers%s", path, where);
    // Collected here first, so that a bad last value cannot leave out half changed: for 1, 2.5,
    // -0.1 the third fails and out keeps its old colour.
    float values[3];
    for (uint64_t i = 0; i < 3; ++i) {
        double wide = 0.0;
        float narrow = 0.0f;
        // Integers and floats may be mixed. There is no upper limit besides the range of a float,
        // so values above 1 pass.
        if (!number_value(NimbraConfigNode_SequenceGet(node, i), &wide, &narrow) || !finite_as_f32(wide, narrow) ||
            !(wide >= 0.0))
            return VekConfigRead_Fail(message, size, "'%s' values must be finite and non-negative%s", path, where);
        values[i] = narrow;
    }
    memcpy(out, values, sizeof(values));
    return true;
}
