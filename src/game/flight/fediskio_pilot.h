// The career arithmetic after a mission: the mission's score from the flight's tallies
// and goals, and the pilot record it is folded into by the kind of mission (training,
// combat chamber, tour), with promotions in rank and in the secret order.
#pragma once

#include <cstdint>

struct PilotRecord;

// The score a pilot must exceed to leave rank 0-4; the tour score and the counted tour
// missions needed to leave secret-order level 0-8 (12 entries each, 9 used).
extern const uint32_t rankscores[5];
extern const uint32_t secretscores[12];
extern const uint8_t secretcompletioncnts[12];
extern const uint8_t battlemask[8];

// The training slot of a training craft type.
int32_t fediskio_trainingslot(uint8_t craft_type);
// The mission's score from the world tables: kills and captures by points, difficulty,
// collisions, shots, losses, goals, group bonus goals, clamped at 0, a tenth when
// cheating.
int32_t fediskio_missionscore(int16_t craft_lost);
// Scores the mission into `mission.score` and folds it into the record (training best
// score and level, tour tallies, rank, battle progress, secret order, combat chamber),
// setting the mission's new rank and secret-order level when they change.
void fediskio_foldmission(PilotRecord* pilot, int16_t status, int16_t craft_lost);
