// A scripted key queue: the keys a test wants the player to press, queued in order on
// the classic key queue the flight reads.
#pragma once

// Empties the queue, then queues each character of `keys`.
void KeyScript_Set(const char* keys);
