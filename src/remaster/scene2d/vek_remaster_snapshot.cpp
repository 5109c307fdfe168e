/*
 * Translates the 2D records of a snapshot into the actor views that the layout code consumes, and
 * answers whether a matching bundle exists for the active film. Both jobs first pass the same test
 * for a frontend scene. The redraw model then selects one of two record arrays as the source, and
 * the chosen records are copied in array order into zeroed views. The bundle questions go through
 * one lookup that compares the source size before fetching the bundle. Nothing is kept between
 * calls.
 */
#include "remaster/scene2d/vek_remaster_snapshot.h"

#include <cstring>

#include "services/vek_snapshot.h"
#include "remaster/scene2d/vek_scene2d_actors.h"
#include "remaster/scene2d/vek_scene2d_cutscene.h"
#include "remaster/scene2d/vek_scene2d_text.h"

namespace {

// The one-colour look takes the palette entry of the record's colour index.
void remap(const VekSnapshot* s, uint16_t flags, int32_t colour, VekScene2dActorView* v)
{
    // Without the flag the view keeps its zeroed remap fields, so the caller has to clear the view
    // first. Only the low byte of the colour counts: 0x1FF picks palette entry 255.
    if (!(flags & VEK_SCENE2D_ACTOR_ONE_COLOUR)) return;
    float linear[4];
    VekScene2dText_PaletteColour(s->palette, (uint8_t)((uint32_t)colour & 0xFFu), linear);
    std::memcpy(v->remap_colour, linear, sizeof(v->remap_colour));
    v->has_remap_colour = 1;
}

bool frontend_scene(const VekSnapshot* s)
{
    // The null test comes first, so a null snapshot is simply no frontend scene.
    return s && s->scene_kind != VEK_SCENE_FLIGHT && s->active_resource[0] && s->active_film[0];
}

void source_of(const VekSnapshot* s, int32_t* width, int32_t* height)
{
    *width = s->classic_width;
    *height = s->classic_height;
    // One zero side replaces both: 640x0 becomes 320x200, not 640x200.
    if (*width == 0 || *height == 0) {
        *width = 320;
        *height = 200;
    }
}

VekScene2dBundle* active_bundle(const VekScene2dCutscene* cutscene, const VekSnapshot* s)
{
    if (!frontend_scene(s)) return nullptr;
    int32_t width, height;
    source_of(s, &width, &height);
    // A bundle that does not match the source size and pixel aspect is reported as null, just like
    // an absent one.
    if (!VekScene2dCutscene_BundleMatchesSource(cutscene, s->active_resource, s->active_film, width, height,
                                                s->ravik_width_320))
        return nullptr;
    return VekScene2dCutscene_FindBundle(cutscene, s->active_resource, s->active_film);
}

} // namespace

int32_t VekRemasterSnapshot_BuildActorViewsFrom(const VekSnapshot* s, VekScene2dActorView* views, int32_t capacity,
                                                int32_t* cel, const char** film_resource, const char** film_name)
{
    // The outputs get their empty values before any test, so an early return leaves them defined.
    // The names set further down are pointers taken from the snapshot, not copies made for the
    // caller.
    if (cel) *cel = 0;
    if (film_resource) *film_resource = nullptr;
    if (film_name) *film_name = nullptr;
    if (!frontend_scene(s)) return 0;
    if (film_resource) *film_resource = s->active_resource;
    if (film_name) *film_name = s->active_film;

    if (cel) {
        bool found = false;
        const int32_t films = s->counts[VEK_SNAPSHOT_FILMS_2D];
        for (int32_t i = 0; i < films && i < VEK_SNAPSHOT_MAX_FILMS_2D; ++i) {
            // At most 8 characters are compared, so names that differ only after the eighth count
            // as equal.
            if (std::strncmp(s->films_2d[i].name, s->active_film, 8) == 0) {
                *cel = s->films_2d[i].current_frame;
                found = true;
                break;
            }
        }
        // The flag tells a matching film at frame 0 from no match at all; only the latter falls
        // back to the view frame.
        if (!found && (int32_t)s->view_frame > 0) *cel = (int32_t)s->view_frame;
    }

    // The cel and the names are already filled in here, so a caller can ask for those alone by
    // passing no view buffer.
    if (!views || capacity <= 0) return 0;
    if (capacity > VEK_SCENE2D_MAX_ACTOR_VIEWS) capacity = VEK_SCENE2D_MAX_ACTOR_VIEWS;
    int32_t n = 0;
    if (s->redraw_model == 1) {
        const int32_t count = s->counts[VEK_SNAPSHOT_ACTORS_2D];
        // The loop is bounded by the record count, the size of the snapshot's array and the room
        // in the output, whichever ends first.
        for (int32_t i = 0; i < count && i < VEK_SNAPSHOT_MAX_ACTORS_2D && n < capacity; ++i) {
            const VekSnapshotActor2D& a = s->actors_2d[i];
            VekScene2dActorView& v = views[n++];
            std::memset(&v, 0, sizeof(v));
            v.type = a.type;
            std::memcpy(v.name, a.name, sizeof(v.name));
            v.entry = a.film_object;
            v.x = a.x;
            v.y = a.y;
            v.width = a.width;
            v.height = a.height;
            v.scale_x = a.scale_x;
            v.scale_y = a.scale_y;
            v.z_plane = a.z_plane;
            v.state = a.state;
            v.flags = a.flags;
            v.frame_x1 = a.frame_left;
            v.frame_y1 = a.frame_top;
            v.frame_x2 = a.frame_right;
            v.frame_y2 = a.frame_bottom;
            v.depth_key = -1;
            v.prev_x = a.prev_x;
            v.prev_y = a.prev_y;
            v.prev_speed_x = a.prev_speed_x;
            v.prev_speed_y = a.prev_speed_y;
            v.speed_x = a.speed_x;
            v.speed_y = a.speed_y;
            v.fraction_x = a.speed_x_frac;
            v.fraction_y = a.speed_y_frac;
            v.prev_scale_x = a.prev_scale_x;
            v.prev_scale_y = a.prev_scale_y;
            v.frame_progress = s->frame_progress;
            v.frame_period_us = s->frame_period_us;
            v.layer = 0;
            remap(s, a.flags, a.colour, &v);
        }
    } else {
        const int32_t count = s->counts[VEK_SNAPSHOT_DRAWS_2D];
        for (int32_t i = 0; i < count && i < VEK_SNAPSHOT_MAX_DRAWS_2D && n < capacity; ++i) {
            const VekSnapshotDraw2D& d = s->draws_2d[i];
            VekScene2dActorView& v = views[n++];
            std::memset(&v, 0, sizeof(v));
            v.type = (uint32_t)d.type;
            std::memcpy(v.name, d.name, sizeof(v.name));
            v.entry = d.film_object;
            v.x = d.x;
            v.y = d.y;
            v.width = d.width;
            v.height = d.height;
            v.state = d.state;
            // A draw record counts as visible whatever its own flags say, because the visible bit
            // is added here.
            v.flags = (uint16_t)(d.flags | VEK_SCENE2D_ACTOR_VISIBLE);
            v.frame_x1 = d.clip_left;
            v.frame_y1 = d.clip_top;
            v.frame_x2 = d.clip_right;
            v.frame_y2 = d.clip_bottom;
            v.depth_key = (int16_t)d.emit_order;
            v.prev_x = d.x;
            v.prev_y = d.y;
            // 256 means full size, since the layout code divides scales by 256. With previous and
            // current position and scale equal, interpolation gives the same rectangle for any
            // progress value.
            v.scale_x = v.scale_y = 256;
            v.prev_scale_x = v.prev_scale_y = 256;
            v.layer = d.on_screen;
            remap(s, d.flags, d.colour, &v);
        }
    }
    return n;
}

int32_t VekRemasterSnapshot_BuildActorViews(VekScene2dActorView* views, int32_t capacity, int32_t* cel,
                                            const char** film_resource, const char** film_name)
{
    return VekRemasterSnapshot_BuildActorViewsFrom(VekSnapshot_Current(), views, capacity, cel, film_resource,
                                                   film_name);
}

bool VekRemasterSnapshot_HasScene2dBundle(const VekScene2dCutscene* cutscene)
{
    return active_bundle(cutscene, VekSnapshot_Current()) != nullptr;
}

bool VekRemasterSnapshot_HasScene2dInterpolation(const VekScene2dCutscene* cutscene)
{
    const VekScene2dBundle* b = active_bundle(cutscene, VekSnapshot_Current());
    return b && b->has_interpolation;
}
