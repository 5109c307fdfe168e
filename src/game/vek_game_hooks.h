// The game's side of the tables through which the layers below it call up: the
// profile's hooks (the flight model store, the species table's edition, the player
// engine sound), the string table's fatal error and the asset pipeline's host (species
// facts, the program's exit). The application installs them at start-up; tests and
// tools through their support.
#pragma once

// Installs every table; safe to call again.
void VekGame_InstallHooks(void);
