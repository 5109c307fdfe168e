// Frontend texts used as number formats: the installation's wording may carry "%d"
// where a room puts a number in. The texts come from data files, so they never reach
// printf: only integer conversions are filled in (from the caller's list, in order),
// "%%" becomes "%", and every other "%" sequence is copied as it stands.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes fmt into out (at most size - 1 characters, always terminated) with each
// "%d", "%i" or "%u" (flags, width and an "l" or "h" allowed) taking the next of the
// count values; conversions beyond count print 0. Nothing for null out or size 0.
void VekText_Format_Ints(char* out, size_t size, const char* fmt, const int32_t* values, int32_t count);
