/*
 * Keeps the volume set for each group apart from the effective one, which the master scales, and
 * has the MIDI and wave modules apply the result after each change.
 */
#include "ozmel/oz_groups.h"

#include "ozmel/oz_engine.h"
#include "ozmel/oz_midi.h"
#include "ozmel/oz_wave.h"

int OzGroups_Init(OzmelEngine* engine)
{
    for (int g = 0; g < OZMEL_GROUP_COUNT; ++g) {
        engine->groups.set[g] = 127;
        engine->groups.effective[g] = 127;
    }
    return 0;
}

int OzGroups_Deinit(OzmelEngine*)
{
    return 0;
}

int ozmel_set_group_volume(OzmelEngine* engine, int32_t group, int32_t volume)
{
    if (engine == nullptr) {
        return OZMEL_ERR_FAIL;
    }
    if (group < 0 || group >= OZMEL_GROUP_COUNT) {
        return OZMEL_ERR_BAD_ARG;
    }
    OzGroupsState& g = engine->groups;
    // -1 is a query: it answers the set volume and changes nothing.
    if (volume == -1) {
        return g.set[group];
    }
    if (volume < 0 || volume > 127) {
        return OZMEL_ERR_BAD_ARG;
    }
    int32_t previous = g.set[group];
    g.set[group] = volume;
    if (group == OZMEL_GROUP_MASTER) {
        g.effective[0] = volume;
        for (int h = 1; h < OZMEL_GROUP_COUNT; ++h) {
            // Adding 1 makes 127 neutral: with master 64, a set volume of 127 gives 128 x 64 >> 7
            // = 64. Starting from the set volume lets a group recover when the master rises again.
            g.effective[h] = (g.set[h] + 1) * volume >> 7;
        }
    } else {
        g.effective[group] = (volume + 1) * g.set[0] >> 7;
    }
    OzMidi_ApplyGroupVol(engine);
    OzWave_ApplyGroupVol(engine);
    return previous;
}

int ozmel_get_group_volume(OzmelEngine* engine, int32_t group)
{
    if (engine == nullptr) {
        return OZMEL_ERR_FAIL;
    }
    if (group < 0 || group >= OZMEL_GROUP_COUNT) {
        return OZMEL_ERR_BAD_ARG;
    }
    return engine->groups.effective[group];
}
