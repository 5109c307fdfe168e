// frontend_scenario: runs a scripted walk through the real frontend shell and rooms on
// a fake host and prints the scenes, the user files and a hash (see the room harness
// in tests/game/frontend/support).
#include "game/frontend/support/frontend_harness.h"
#include "platform/nimbra_log.h"

int main(int argc, char** argv)
{
    // No box ever waits for an answer: a fatal error ends the tool with exit code 1.
    Nimbra_SetHeadless("frontend_scenario");
    return FrontendScenario_Main(argc, argv);
}
