/*
 * Builds frontend snapshots by hand, without the snapshot builder, and edits them in place.
 * Creation zeroes the record and links each list pointer to its own array; the other two functions
 * then add crawl lines or name the active film. Since a list's count lives apart from its pointer,
 * adding an entry has to raise the count too.
 */
#include "remaster/support/frontend_snapshot.h"

#include <cstdio>
#include <cstring>

std::unique_ptr<VekSnapshot> VekTestFrontend_Create(void)
{
    std::unique_ptr<VekSnapshot> s(new VekSnapshot());
    std::memset(s.get(), 0, sizeof(VekSnapshot));
    s->scene_kind = VEK_SCENE_FRONTEND;
    s->ravik_width = 320;
    s->ravik_height = 200;
    s->ravik_width_320 = 1;
    // Each channel follows its own rule, so swapped channels show: entry 200 is 0xFFC83764.
    for (uint32_t i = 0; i < 256; ++i) s->palette[i] = 0xFF000000u | i << 16 | (255u - i) << 8 | i / 2;
    s->cursor.width = 16;
    s->cursor.height = 16;
    s->cursor.visible = 1;
    s->fade.level = 255;
    // The pointers refer to this record, so moving the unique_ptr is fine but a struct copy would
    // share the old arrays.
    s->flights = s->flight_array;
    s->statics = s->static_array;
    s->actors_2d = s->actor_2d_array;
    s->films_2d = s->film_2d_array;
    s->events = s->event_array;
    s->draws_2d = s->draw_2d_array;
    s->ui_texts = s->ui_text_array;
    s->paint_cmds = s->paint_cmd_array;
    s->crawl_lines = s->crawl_line_array;
    s->components = s->component_array;
    s->billboards = s->billboard_array;
    s->hyperstars = s->hyperstar_array;
    s->stars = s->star_array;
    s->model_species = s->model_species_array;
    s->sprite_species = s->sprite_species_array;
    return s;
}

void VekTestFrontend_AddCrawlLine(VekSnapshot* snapshot, const char* text, float origin, uint8_t font_id,
                                  uint8_t style)
{
    uint16_t& n = snapshot->counts[VEK_SNAPSHOT_CRAWL_LINES];
    // A full list ignores the line silently and records no drop.
    if (n >= VEK_SNAPSHOT_MAX_CRAWL_LINES) return;
    VekSnapshotCrawlLine& line = snapshot->crawl_line_array[n++];
    std::memset(&line, 0, sizeof(line));
    // Cuts text that is too long and still terminates it.
    std::snprintf(line.text, sizeof(line.text), "%s", text);
    line.y_origin = origin;
    line.font_id = font_id;
    line.style = style;
}

void VekTestFrontend_SetFilm(VekSnapshot* snapshot, const char* resource, const char* film)
{
    // Cleared first so that a shorter name leaves no bytes of the previous one behind its
    // terminator.
    std::memset(snapshot->active_resource, 0, sizeof(snapshot->active_resource));
    std::memset(snapshot->active_film, 0, sizeof(snapshot->active_film));
    std::snprintf(snapshot->active_resource, sizeof(snapshot->active_resource), "%s", resource);
    std::snprintf(snapshot->active_film, sizeof(snapshot->active_film), "%s", film);
    std::snprintf(snapshot->scene_tag, sizeof(snapshot->scene_tag), "%s/%s", resource, film);
}
