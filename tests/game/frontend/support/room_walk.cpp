/*
 * Drives a frontend session with simulated input and records the sounds it starts. The input
 * helpers change the pointer, the host's buttons or its key queue, then tick the session until the
 * view clock has moved on, so the session runs under each state before the next is set. Sound
 * calls reach a function table whose start and parameter entries append to or rewrite one shared
 * list. Install the spy, act, then take the list, which also empties it.
 */
#include "game/frontend/support/room_walk.h"

#include "game/frontend/soundext.h"
#include "ravik/support/fake_host.h"
#include "ravik/xio.h"
#include "ravik/xsound.h"
#include "ravik/xview.h"

#include <cstring>

namespace {

std::vector<std::string> s_sounds;

std::string sound_name(uintptr_t id)
{
    const RavikSound* sound = reinterpret_cast<const RavikSound*>(id);
    // The ninth byte stays zero, so a name that fills all eight bytes is still terminated.
    char name[9] = {};
    if (sound) memcpy(name, sound->name, 8);
    return name;
}

const SoundextOps kSpy = {
    [] { return 0; },
    []() -> void* { return nullptr; },
    [] { return 0; },
    [](int16_t) -> int16_t { return 0; },
    [](int16_t) -> int16_t { return 0; },
    [](int16_t) -> int16_t { return 0; },
    [] { return 0; },
    [] { return 0; },
    [](int32_t, int32_t) { return 0; },
    [](uintptr_t, int32_t) { return 0; },
    [](uintptr_t id, int32_t) {
        s_sounds.push_back(sound_name(id) + " 0");
        return 0;
    },
    [](uintptr_t id, int32_t) {
        s_sounds.push_back("speech " + sound_name(id));
        return 0;
    },
    [](uintptr_t) { return 0; },
    [](uintptr_t id, int32_t param, int32_t value) {
        // The volume of the effect just started replaces its " 0".
        std::string name = sound_name(id);
        // Only the newest entry can take a volume; a call for any other sound changes nothing.
        if (param == 0x600 && !s_sounds.empty() && s_sounds.back() == name + " 0")
            s_sounds.back() = name + " " + std::to_string(value);
        return 0;
    },
    [](uintptr_t, int32_t, int32_t, int32_t) { return 0; },
    [] {},
    [] {},
    [] { return true; },
};

} // namespace

bool RoomWalk_Frames(FrontendSession& session, int32_t count)
{
    int32_t until = xview_Get_View_Time() + count;
    // An ended session stops the wait as well, because the target view time might then never come.
    return session.tick_until([&] { return xview_Get_View_Time() >= until || session.ended(); }, 400 * count);
}

void RoomWalk_Click(FrontendSession& session, int16_t x, int16_t y, bool right)
{
    xio_Set_Mouse_Position(x, y);
    (void)RoomWalk_Frames(session, 1);
    session.host().mouse_buttons = right ? XIO_BUTTON_RIGHT : XIO_BUTTON_LEFT;
    (void)RoomWalk_Frames(session, 2);
    session.host().mouse_buttons = 0;
    (void)RoomWalk_Frames(session, 2);
}

void RoomWalk_Hover(FrontendSession& session, int16_t x, int16_t y)
{
    xio_Set_Mouse_Position(x, y);
    (void)RoomWalk_Frames(session, 1);
}

void RoomWalk_Key(FrontendSession& session, int32_t key)
{
    session.host().keys.push_back(key);
    (void)RoomWalk_Frames(session, 2);
}

std::vector<std::string> RoomWalk_ScenesAfter(const FrontendSession& session, int16_t from)
{
    std::vector<std::string> after;
    bool seen = false;
    std::string mark = "scene " + std::to_string(from);
    for (const std::string& line : session.lines()) {
        if (seen && line.rfind("scene ", 0) == 0) after.push_back(line);
        // Marked after the test above, so the starting scene is left out but a later return to it
        // is kept.
        if (line == mark) seen = true;
    }
    return after;
}

void RoomWalk_SpySounds(void)
{
    s_sounds.clear();
    soundext_Set_Ops(&kSpy);
}

std::vector<std::string> RoomWalk_TakeSounds(void)
{
    std::vector<std::string> s = s_sounds;
    s_sounds.clear();
    return s;
}
