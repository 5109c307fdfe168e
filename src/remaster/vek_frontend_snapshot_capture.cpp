// The frontend captures: the text lines the rooms print themselves, the title crawl and
// the logo's sprites, into the snapshot being built at the end of every tick.
#include "remaster/vek_snapshot_capture.h"

#include <cstring>

#include "game/frontend/textext.h"
#include "game/frontend/vek_frontend_snapshot_hooks.h"
#include "ravik/xtimer.h"
#include "ravik/xview.h"
#include "services/vek_snapshot.h"

namespace {
enum : int32_t { kCrawlFont = 2, kCrawlStyle = 1 };
} // namespace

void VekFrontendSnapshot_CaptureText(void)
{
    const int32_t count = VekRecoveredText_SnapshotLineCount();
    for (int32_t i = 0; i < count; ++i) {
        VekRecoveredTextLine line;
        if (!VekRecoveredText_ReadSnapshotLine(i, &line)) continue;
        VekSnapshotUiText* text = VekSnapshotBuilder_AllocUIText();
        if (!text) return;
        std::memcpy(text->text, line.text, sizeof(text->text));
        text->text[sizeof(text->text) - 1] = '\0';
        text->x = line.x;
        text->y = line.y;
        text->colour = line.colour;
        text->bold_colour = line.bold_colour;
        text->shadow_colour = line.shadow_colour;
        text->shadow = 1;
        text->font_id = 0;
        text->kind = 0;
        text->on_screen = 0;
    }
}

void VekFrontendSnapshot_CaptureTitle(void)
{
    const int32_t count = VekTitleSnapshot_LineCount();
    if (count < 1) return;
    VekSnapshotBuilder_SetSceneClock((uint32_t)xview_Get_View_Time(), xtimer_Frame_Progress(),
                                     (uint32_t)xtimer_Frame_Period_Us());
    for (int32_t i = 0; i < count; ++i) {
        // The line is read before its record is taken, so a line that cannot be read
        // leaves no half-filled record behind.
        char text[80];
        float y = 0.0f;
        if (!VekTitleSnapshot_ReadLine(i, text, sizeof(text), &y)) return;
        VekSnapshotCrawlLine* line = VekSnapshotBuilder_AllocTitleCrawlLine();
        if (!line) return;
        std::memset(line, 0, sizeof(*line));
        std::memcpy(line->text, text, sizeof(line->text));
        line->y_origin = y;
        line->font_id = kCrawlFont;
        line->style = kCrawlStyle;
    }
}

void VekFrontendSnapshot_CaptureLogo(void)
{
    RavikRenderActor actors[VEK_SNAPSHOT_MAX_ACTORS_2D];
    const int32_t count = VekLogoSnapshot_ReadActors(actors, VEK_SNAPSHOT_MAX_ACTORS_2D);
    for (int32_t i = 0; i < count; ++i)
        if (!VekSnapshot_EmitRavikActor(&actors[i])) return;
}
