// Synthetic frontend snapshots for the 2D scene and cursor layers' tests: a record of
// its own (not the builder's slots), so a test can hold several at once.
#pragma once

#include <cstdint>
#include <memory>

#include "services/vek_snapshot.h"

// A frontend snapshot: scene kind 0, presentation 320 x 200 (width-is-320 flag 1),
// edition VEK95, palette entry i = (i, 255 - i, i / 2), a visible 16 x 16 cursor with
// hot spot (0, 0), no fade, every part empty with its pointer on its own array.
std::unique_ptr<VekSnapshot> VekTestFrontend_Create(void);
// Appends a crawl line (text, start height, font id, style).
void VekTestFrontend_AddCrawlLine(VekSnapshot* snapshot, const char* text, float origin, uint8_t font_id,
                                  uint8_t style);
// Sets the active film (and the scene tag "RESOURCE/film" as the builder makes it).
void VekTestFrontend_SetFilm(VekSnapshot* snapshot, const char* resource, const char* film);
