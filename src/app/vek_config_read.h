// Typed readers of configuration settings with the messages every section of the
// configuration shares. A setting is named by its full dotted path in the document
// ("audio.music_ducking_volume_percent", "input.controllers[2].guid"); a bad value is
// reported with the file and position of its node (" at FILE:LINE:COLUMN", the file
// as the program opened it: the settings files by their whole path; nothing for a
// value the program set itself) and what the setting takes:
//   absent                   "missing required setting '%s' in FILE: expected ..."
//   wrong type               "invalid setting '%s' at FILE:L:C: expected ..."
//   text too long            "setting '%s' is too long at FILE:L:C: expected at most N characters"
//   int outside its range    "setting '%s' is outside [%d, %d] at FILE:L:C"
//   not a number             "setting '%s' must be numeric at FILE:L:C: expected a number in [%g, %g]"
//   number outside range     "setting '%s' is outside [%g, %g] at FILE:L:C"
// Every reader writes one line into `message` (cut to `size`) and returns false on
// failure. Numbers are stored as f32: a value that does not stay finite as f32 is
// outside every range.
#pragma once

#include <cstddef>
#include <cstdint>

struct NimbraConfigFile;
struct NimbraConfigNode;
struct NimbraConfigError;

// Formats one line into the buffer and returns false.
bool VekConfigRead_Fail(char* message, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// "%s:%d:%d: %s" from a document layer's error record.
bool VekConfigRead_FailDocument(char* message, size_t size, const NimbraConfigError* error);
// Whether the document can be written out as it stands (its written form within the
// size a load accepts); false with "path:0:0: reason" otherwise.
bool VekConfigRead_CheckWritable(const NimbraConfigFile* document, char* message, size_t size);
// "invalid setting '%s' at FILE:L:C: expected %s" for the node.
bool VekConfigRead_FailInvalid(char* message, size_t size, const char* path, const NimbraConfigNode* node,
                               const char* expected);
// The node's source path, "<configuration>" when it has none.
const char* VekConfigRead_SourcePath(const NimbraConfigNode* node);
// " at FILE:LINE:COLUMN" for a node read from a file; "" for a null node or one the
// program made (line 0). Returns `out`.
const char* VekConfigRead_Where(const NimbraConfigNode* node, char* out, size_t size);
// " in FILE" for a document read from a file (the source of its root); "" otherwise.
// Returns `out`.
const char* VekConfigRead_In(const NimbraConfigFile* document, char* out, size_t size);
// Appends VekConfigRead_Where of the node to the message already written; false.
bool VekConfigRead_FailAt(char* message, size_t size, const NimbraConfigNode* node);
// Text that fits every position suffix above.
enum { VEK_CONFIG_WHERE_MAX = 1100 };

// A string shorter than `out_size`.
bool VekConfigRead_String(const NimbraConfigFile* document, const char* path, char* out, size_t out_size,
                          char* message, size_t size);
bool VekConfigRead_Bool(const NimbraConfigFile* document, const char* path, uint8_t* out, char* message,
                        size_t size);
// An int node within [min, max].
bool VekConfigRead_Int(const NimbraConfigFile* document, const char* path, int32_t min, int32_t max, int32_t* out,
                       char* message, size_t size);
// An int or float node, finite as f32 and within [min, max].
bool VekConfigRead_Number(const NimbraConfigFile* document, const char* path, double min, double max, float* out,
                          char* message, size_t size);
// A sequence of exactly three finite numbers, each at least 0:
// "'%s' must contain three numbers", "'%s' values must be finite and non-negative".
bool VekConfigRead_Color(const NimbraConfigFile* document, const char* path, float out[3], char* message,
                         size_t size);
