// Folders of SC-55 stand-in ROM files for the tests: complete sets, sets missing a
// location, a second file of different content for a location (an ambiguous set) and
// damaged files.
#pragma once

#include <string>

// Every file the romset needs, as "<romset>-<location>.rom".
bool OzScBuild_Set(const std::string& dir, const char* romset);
// Every file but the one of location skip.
bool OzScBuild_SetWithout(const std::string& dir, const char* romset, int skip);
// One more file for the location, its data changed by one byte, under file_name.
bool OzScBuild_Variant(const std::string& dir, const char* romset, int location, const std::string& file_name);
// A file for the location whose checksum does not match its data.
bool OzScBuild_Damaged(const std::string& dir, const char* romset, int location, const std::string& file_name);
