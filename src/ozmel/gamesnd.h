// The game's music engine session: the one engine the game's sound code talks to.
#pragma once

struct OzmelEngine;

// The engine, null while none is open. Every caller reads it at each call.
extern OzmelEngine* oz;
