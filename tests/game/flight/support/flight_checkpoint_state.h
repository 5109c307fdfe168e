// The flight state a checkpoint carries, as bytes: the timing record and every block
// in checkpoint order, taken through each module's own save call. Two images compare
// equal exactly when the carried state is the same. Also fills that state with
// distinct values.
#pragma once

#include <cstdint>
#include <vector>

std::vector<uint8_t> FlightCheckpointState_Image(void);
// A high-rate VEK98 session part way through its periods, remainders in every block,
// an AI lead boundary with ticks and a filled chase clock; `seed` varies the values.
void FlightCheckpointState_Fill(uint32_t seed);
