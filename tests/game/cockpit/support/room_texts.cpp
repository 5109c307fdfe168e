/*
 * Points the flight's string globals at generated texts, "c" and the cell number, so a case can
 * see which cell a room drew. The old pointers are saved first and put back at the end.
 */
#include "game/cockpit/support/room_texts.h"

#include "game/flight/vek_flight_strings.h"

RoomTexts::RoomTexts()
{
#define SAVE(name, cell) saved_.push_back((const void*)name);
    VEK_FLIGHT_STRING_SINGLES(SAVE)
    VEK_FLIGHT_STRING_RUNS(SAVE)
#undef SAVE
    texts_.resize(VEK_FLIGHT_STRING_CELLS);
    for (size_t n = 0; n < texts_.size(); ++n) texts_[n] = "c" + std::to_string(n);
    pointers_.resize(texts_.size());
    point();
}

RoomTexts::~RoomTexts()
{
    // One index runs through both lists, so they must be walked in the same order as when saving.
    size_t i = 0;
#define RESTORE_SINGLE(name, cell) name = (const char*)saved_[i++];
#define RESTORE_RUN(name, cell) name = (const char* const*)saved_[i++];
    VEK_FLIGHT_STRING_SINGLES(RESTORE_SINGLE)
    VEK_FLIGHT_STRING_RUNS(RESTORE_RUN)
#undef RESTORE_SINGLE
#undef RESTORE_RUN
}

void RoomTexts::set(uint16_t cell, const std::string& text)
{
    if (cell >= texts_.size()) return;
    texts_[cell] = text;
    // Assigning may move the string's buffer, so every pointer is taken again.
    point();
}

void RoomTexts::point(void)
{
    for (size_t n = 0; n < texts_.size(); ++n) pointers_[n] = texts_[n].c_str();
#define POINT_SINGLE(name, cell) name = pointers_[cell];
// A run points into pointers_ itself, which is never resized after the constructor.
#define POINT_RUN(name, cell) name = &pointers_[cell];
    VEK_FLIGHT_STRING_SINGLES(POINT_SINGLE)
    VEK_FLIGHT_STRING_RUNS(POINT_RUN)
#undef POINT_SINGLE
#undef POINT_RUN
}
