// flight_scenario: runs a synthetic mission through the real flight task on a
// simulated clock and prints the phase trace, the events by frame and the world hash
// (see the scenario harness in tests/game/flight/support).
#include "game/flight/support/flight_scenario.h"
#include "platform/nimbra_log.h"

int main(int argc, char** argv)
{
    // No box ever waits for an answer: a fatal error ends the tool with exit code 1.
    Nimbra_SetHeadless("flight_scenario");
    return FlightScenario_Main(argc, argv);
}
