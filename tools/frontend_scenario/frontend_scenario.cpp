// frontend_scenario: runs a scripted walk through the real frontend shell and rooms on
// a fake host and prints the scenes, the user files and a hash (see the room harness
// in tests/game/frontend/support).
#include "game/frontend/support/frontend_harness.h"

int main(int argc, char** argv) { return FrontendScenario_Main(argc, argv); }
