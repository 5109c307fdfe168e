// flight_scenario: runs a synthetic mission through the real flight task on a
// simulated clock and prints the phase trace, the events by frame and the world hash
// (see the scenario harness in tests/game/flight/support).
#include "game/flight/support/flight_scenario.h"

int main(int argc, char** argv) { return FlightScenario_Main(argc, argv); }
