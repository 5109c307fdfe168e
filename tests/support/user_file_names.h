// Names a user file (a pilot, a clip) may and may not carry before its extension, for
// every check of such a name: each class of byte on both sides of the boundary, the
// names that mean a folder, and the length, for a limit of sixteen characters.
#pragma once

#include <cstddef>

struct VekTestFileName {
    const char* label;
    const char* name;
    bool ok;
};

inline constexpr size_t kVekTestFileNameLimit = 16;

inline constexpr VekTestFileName kVekTestFileNames[] = {
    {"empty", "", false},
    {"current folder", ".", false},
    {"parent folder", "..", false},
    {"start of heading", "ACE\x01", false},
    {"tab", "A\tB", false},
    {"line feed", "A\nB", false},
    {"carriage return", "A\rB", false},
    {"escape", "\x1b" "ACE", false},
    {"unit separator, the last control character below space", "ACE\x1f", false},
    {"space, the first byte above them", "A B", true},
    {"tilde, below DEL", "ACE~", true},
    {"DEL", "ACE\x7f", false},
    {"the byte above DEL", "ACE\x80", true},
    {"a high-bit letter", "\xe9T\xe9", true},
    {"slash", "A/B", false},
    {"backslash", "A\\B", false},
    {"drive colon", "C:ACE", false},
    {"a dot inside", "A.B", true},
    {"three dots", "...", true},
    {"a leading dot", ".ACE", true},
    {"sixteen characters", "ABCDEFGHIJKLMNOP", true},
    {"seventeen", "ABCDEFGHIJKLMNOPQ", false},
};
