// The game layer (src/game/), one library: frontend/ (the shell, the room tasks and
// every room, pilot files, the campaign model and score tables); flight/ (mission
// files, the world's tables, fixed-point maths, the time model, dynamics, the pilot AI,
// weapons, collisions, damage, scoring, the checkpoint); render/ (the classic software
// renderer and the whole classic flight picture); cockpit/ (the player's side of a
// flight: the flight input with its dead zones, flight text and number fields, the
// radio message line with its queue, timers, voice and history, the per-frame player
// interface and the flight keys, target selection with the aiming cross and target
// boxes, the cockpit panel with its pilot views, instruments, radar, threat display and
// targeting computer, the in-flight rooms with their sequencer and recorded visits, and
// the flight recorder: its files (state images, the input spool, clips), the replay
// session and viewer, clips saved and played in the film room and flying on from one);
// sound/ (the game's sound interface: the music session, the interactive music scripts,
// flight sound, CD audio and the VEK98 music player). It uses the services, the music
// engine, the DirectX emulation and the asset pipeline; vek_game_shell.h and
// vek_game_vek98.h are the tables it calls the shell and the VEK98 layer through, this
// header its side of the tables the layers below call up through.
//
// The game's side of the tables through which the layers below it call up: the
// profile's hooks (the flight model store, the species table's edition, the player
// engine sound), the string table's fatal error and the asset pipeline's host (species
// facts, the program's exit). The application installs them at start-up; tests and
// tools through their support.
#pragma once

// Installs every table; safe to call again.
void VekGame_InstallHooks(void);
