// The first battle's models for a VEK98 flight, as the generated VEK98 installation
// holds them: its one OPT craft model under every species its models list names (the
// battle's craft and the projectiles), in a scratch folder laid out as an installation
// (root 0) and a resources folder with the models list (root 3). While open, the
// "VEK98 original" model store over that folder is the flight's model store, so the
// VEK98 flight takes its craft's sizes, extents and hardpoints from the model exactly as
// the program does on that installation. No GoogleTest in here: the flight_scenario
// tool uses it.
#pragma once

#include <string>

struct FirstBattleModels;

// Writes the folder, starts the store and installs it; null with the reason in `error`
// (nothing left behind) when any of it fails.
FirstBattleModels* FirstBattleModels_Open(std::string* error);
// Uninstalls and releases the store and removes the folder; accepts null.
void FirstBattleModels_Close(FirstBattleModels* models);
