#include "remaster/flight/support/flight_snapshot.h"

#include <cstdlib>
#include <cstring>

#include "app/vek_snapshot.h"

VekSnapshot* VekTestSnapshot_Create(void)
{
    VekSnapshot* s = (VekSnapshot*)std::calloc(1, sizeof(VekSnapshot));
    if (!s) return nullptr;
    s->scene_kind = VEK_SCENE_FLIGHT;
    s->classic_width = 320;
    s->classic_height = 200;
    s->camera.orientation[0] = 1.0f;
    s->camera.vertical_aspect = 1.0f;
    s->camera.viewport_width = 1.0f;
    s->camera.viewport_height = 1.0f;
    s->light_direction[1] = -1.0f;
    for (int c = 0; c < 3; ++c) s->light_colour[c] = 1.0f;
    s->draw_markings = 1;
    for (uint32_t i = 0; i < 256; ++i) s->palette[i] = 0xFF000000u;
    s->palette[252] = 0xFF404040u;
    s->palette[253] = 0xFF808080u;
    s->palette[254] = 0xFFC0C0C0u;
    s->palette[255] = 0xFFFFFFFFu;
    s->hud.player_slot = 0xFFFF;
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

void VekTestSnapshot_Destroy(VekSnapshot* snapshot)
{
    std::free(snapshot);
}

uint32_t VekTestSnapshot_Appearance(uint8_t source_species, uint8_t source_mesh, uint8_t markings_off,
                                    uint8_t size_class)
{
    return (uint32_t)source_species | ((uint32_t)source_mesh << 8) | ((uint32_t)markings_off << 16) |
           ((uint32_t)size_class << 24);
}

VekSnapshotFlight* VekTestSnapshot_AddFlight(VekSnapshot* snapshot, uint16_t slot, uint8_t type, uint8_t species,
                                             int32_t x, int32_t y, int32_t z)
{
    uint16_t& count = snapshot->counts[VEK_SNAPSHOT_FLIGHTS];
    if (count >= VEK_SNAPSHOT_MAX_FLIGHTS) return nullptr;
    VekSnapshotFlight* f = &snapshot->flight_array[count++];
    std::memset(f, 0, sizeof(*f));
    f->identity = (uint32_t)slot + 1;
    f->slot = slot;
    f->type = type;
    f->species = species;
    f->x = x;
    f->y = y;
    f->z = z;
    f->orientation[0] = 1.0f;
    f->craft_state = 255;
    return f;
}

VekSnapshotFlight* VekTestSnapshot_AddExplosion(VekSnapshot* snapshot, uint16_t slot, uint8_t species,
                                                uint8_t stage, uint8_t size, int32_t x, int32_t y, int32_t z)
{
    VekSnapshotFlight* f = VekTestSnapshot_AddFlight(snapshot, slot, 13, species, x, y, z);
    if (!f) return nullptr;
    f->appearance = VekTestSnapshot_Appearance(0, 0, 0, size);
    f->shape = stage;
    return f;
}

void VekTestSnapshot_AddStar(VekSnapshot* snapshot, float x, float y, float z, uint8_t colour)
{
    uint16_t& count = snapshot->counts[VEK_SNAPSHOT_STARS];
    if (count >= VEK_SNAPSHOT_MAX_STARS) return;
    VekSnapshotStar& s = snapshot->star_array[count++];
    std::memset(&s, 0, sizeof(s));
    s.direction[0] = x;
    s.direction[1] = y;
    s.direction[2] = z;
    s.colour = colour;
}

void VekTestSnapshot_SetStarCount(VekSnapshot* snapshot, uint32_t count)
{
    snapshot->counts[VEK_SNAPSHOT_STARS] = 0;
    for (uint32_t i = 0; i < count && i < (uint32_t)VEK_SNAPSHOT_MAX_STARS; ++i)
        VekTestSnapshot_AddStar(snapshot, 0.0f, 0.0f, 1.0f, 0);
    // A count past the part's capacity is what a corrupt slot would hold.
    if (count > (uint32_t)VEK_SNAPSHOT_MAX_STARS) snapshot->counts[VEK_SNAPSHOT_STARS] = (uint16_t)count;
}
