// Platform start-up and shut-down, the event handler and the frame begin. The other
// platform modules keep their own state; this one keeps what belongs to the run as
// a whole (initialised flag, clear colour, application name) and the order in which
// everything is brought up and taken down.
#include "platform/nimbra_platform.h"

#include <SDL.h>

#include "platform/nimbra_audio.h"
#include "platform/nimbra_controller.h"
#include "platform/nimbra_gamepad_script.h"
#include "platform/nimbra_input.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_present.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_timing.h"
#include "platform/nimbra_vfs.h"
#include "platform/nimbra_window.h"

namespace {

const char* const kCategory = "nimbra";
const float kDefaultClearColor[4] = {0.035f, 0.047f, 0.071f, 1.0f};

struct PlatformState {
    int32_t initialized;
    float clear_color[4];
    char application_name[128];
    // SDL2 reports no "left fullscreen" event: the handler compares the flag it saw
    // at the previous window event.
    int32_t was_fullscreen;
};

PlatformState s_platform;

void clear_state(void)
{
    s_platform = PlatformState{};
    for (int i = 0; i < 4; ++i) s_platform.clear_color[i] = kDefaultClearColor[i];
    Nimbra_ResetQuitFlags();
    Nimbra_ResetInputSnapshot(Nimbra_InputSnapshot());
    Nimbra_TimingReset();
}

void drain_events(void)
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) Nimbra_HandleEvent(&event);
}

bool window_is_fullscreen(void)
{
    SDL_Window* window = Nimbra_MainWindow();
    return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
}

void handle_window_event(const SDL_WindowEvent& w)
{
    SDL_Window* window = Nimbra_MainWindow();
    bool main_window = window && w.windowID == SDL_GetWindowID(window);
    bool fullscreen = window_is_fullscreen();
    bool left_fullscreen = s_platform.was_fullscreen && !fullscreen;
    s_platform.was_fullscreen = fullscreen ? 1 : 0;
    switch (w.event) {
    case SDL_WINDOWEVENT_RESTORED: Nimbra_ApplyPendingWindowAspectRatio(); break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (left_fullscreen) Nimbra_ApplyPendingWindowAspectRatio();
        if (main_window) Nimbra_OnWindowResized(w.data1, w.data2);
        break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        Nimbra_RefreshPresentationTiming();
        Nimbra_OnOutputHdrStateChanged();
        break;
    default: break;
    }
}

// Step 9 of the frame begin: where the pointer is relative to the picture.
void map_mouse(NimbraInputSnapshot* snapshot)
{
    SDL_Window* window = Nimbra_MainWindow();
    NimbraMouseMapping m = {};
    int w = 0, h = 0;
    if (window) {
        SDL_GetWindowSize(window, &w, &h);
        m.window_focus = (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0 ? 1 : 0;
        int gx = 0, gy = 0, wx = 0, wy = 0;
        SDL_GetGlobalMouseState(&gx, &gy);
        SDL_GetWindowPosition(window, &wx, &wy);
        m.position_known = 1;
        m.x = gx - wx;
        m.y = gy - wy;
    }
    m.window_width = w;
    m.window_height = h;
    NimbraPresentationRect r = {};
    Nimbra_ComputePresentationRect(w, h, &r);
    m.rect = r;
    Nimbra_GetLogicalSize(&m.logical_width, &m.logical_height);
    m.relative_mode = Nimbra_RelativeMouseMode() ? 1 : 0;
    Nimbra_MapMouse(snapshot, &m);
}

} // namespace

int Nimbra_Init(const NimbraInitDesc* desc)
{
    if (s_platform.initialized) return 1;
    clear_state();
    char path[1024];

    if (!desc) {
        SDL_SetHint(SDL_HINT_APP_NAME, "nimbra");
        SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
        Nimbra_LogError(kCategory, "application-relative %s path is not configured", "shader");
        SDL_Quit();
        return 0;
    }
    if (desc->clear_color_set)
        for (int i = 0; i < 4; ++i) s_platform.clear_color[i] = desc->clear_color[i];
    Nimbra_CopyString(s_platform.application_name, sizeof(s_platform.application_name),
                      desc->application ? desc->application : "nimbra");
    // SDL2's application metadata is the application-name hint.
    SDL_SetHint(SDL_HINT_APP_NAME, s_platform.application_name);

    // The mixer brings up SDL's audio itself, so that a machine without sound only
    // loses sound (the audio step below warns and goes on) instead of the whole
    // start-up.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
        Nimbra_LogError(kCategory, "SDL_Init failed: %s", SDL_GetError());
        return 0;
    }

    if (!desc->app_shader_dir || !desc->app_shader_dir[0]) {
        Nimbra_LogError(kCategory, "application-relative %s path is not configured", "shader");
        SDL_Quit();
        return 0;
    }
    if (!Nimbra_ApplicationPath(desc->app_shader_dir, path, sizeof(path))) {
        Nimbra_LogError(kCategory, "could not resolve application-relative %s path: %s", "shader", SDL_GetError());
        SDL_Quit();
        return 0;
    }
    Nimbra_SetShaderFolder(path);

    NimbraInitDesc copy = *desc;
    char resource_root[1024];
    if ((!copy.resource_root || !copy.resource_root[0]) && copy.app_resource_dir && copy.app_resource_dir[0]) {
        if (!Nimbra_ApplicationPath(copy.app_resource_dir, resource_root, sizeof(resource_root))) {
            Nimbra_LogError(kCategory, "could not resolve application-relative %s path: %s", "resource",
                            SDL_GetError());
            SDL_Quit();
            return 0;
        }
        copy.resource_root = resource_root;
    }

    if (!Nimbra_WindowInit(&copy)) {
        SDL_Quit();
        return 0;
    }

    SDL_PumpEvents();
    Nimbra_SetPresentationHooks(Nimbra_PresentationHooks());
    if (!Nimbra_RenderBackendInit()) {
        Nimbra_LogError(kCategory, "render backend start failed: %s", Nimbra_RenderLastError());
        Nimbra_SetPresentationHooks(nullptr);
        Nimbra_WindowShutdown();
        SDL_Quit();
        return 0;
    }

    SDL_PumpEvents();
    if (!Nimbra_AudioInit()) Nimbra_LogWarn(kCategory, "audio subsystem unavailable; continuing without sound");

    SDL_PumpEvents();
    Nimbra_ControllersInit();
    NimbraGamepadScript_Init();
    SDL_PumpEvents();
    SDL_StartTextInput();

    NimbraVfsDesc vfs = {};
    vfs.organisation = copy.organisation;
    vfs.application = copy.application;
    vfs.asset_root = copy.asset_root;
    vfs.resource_root = copy.resource_root;
    NimbraVfs_Init(Nimbra_GetVfs(), &vfs);

    Nimbra_InputSnapshot()->window_focus = 1;
    s_platform.was_fullscreen = window_is_fullscreen() ? 1 : 0;
    s_platform.initialized = 1;
    Nimbra_SetTimeFrameStartUs(Nimbra_NowUs());
    Nimbra_SetPresentationVsyncDivisor(1);
    return 1;
}

void Nimbra_Shutdown(void)
{
    if (!s_platform.initialized) return;
    Nimbra_AudioShutdown();
    SDL_StopTextInput();
    Nimbra_ControllersShutdown();
    NimbraGamepadScript_Shutdown();
    Nimbra_RenderBackendShutdown();
    Nimbra_SetPresentationHooks(nullptr);
    Nimbra_WindowShutdown();
    NimbraVfs_DeinitInternal(Nimbra_GetVfs());
    SDL_Quit();
    clear_state();
}

int Nimbra_Initialized(void) { return s_platform.initialized; }

const char* Nimbra_AssetRoot(void) { return NimbraVfs_RootPath(Nimbra_GetVfs(), 0); }
const char* Nimbra_UserPath(void) { return NimbraVfs_RootPath(Nimbra_GetVfs(), 1); }
const char* Nimbra_ResourceRoot(void) { return NimbraVfs_RootPath(Nimbra_GetVfs(), 3); }

void Nimbra_GetClearColor(float rgba[4])
{
    if (!rgba) return;
    for (int i = 0; i < 4; ++i) rgba[i] = s_platform.initialized ? s_platform.clear_color[i] : kDefaultClearColor[i];
}

// SDL2 reports neither display-mode changes nor window HDR-state changes as events:
// the refresh rate is measured again when the window changes display, and the HDR
// state is looked at again then too.
void Nimbra_HandleEvent(const SDL_Event* event)
{
    if (!event) return;
    switch (event->type) {
    case SDL_QUIT: Nimbra_RequestQuit(); return;
    case SDL_WINDOWEVENT:
        handle_window_event(event->window);
        // Focus changes also reach the snapshot.
        Nimbra_ApplyInputEvent(Nimbra_InputSnapshot(), event);
        return;
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEREMAPPED: Nimbra_HandleControllerEvent(event); return;
    case SDL_MOUSEBUTTONDOWN: {
        // A click into the window gives it the keyboard focus, as a window manager
        // would; without one the window would never have it.
        SDL_Window* window = Nimbra_MainWindow();
        if (window && !(SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS)) (void)SDL_SetWindowInputFocus(window);
        Nimbra_ApplyInputEvent(Nimbra_InputSnapshot(), event);
        return;
    }
    default: Nimbra_ApplyInputEvent(Nimbra_InputSnapshot(), event); return;
    }
}

void Nimbra_PumpEvents(void)
{
    if (!s_platform.initialized) return;
    drain_events();
}

uint64_t Nimbra_BeginFrame(void)
{
    if (!s_platform.initialized) return 0;
    if (!Nimbra_WaitForPresentationSlot()) {
        Nimbra_RequestFatalRendererError("waiting for the next presentation slot");
        return 0;
    }
    Nimbra_ClearRenderSubmissions();
    Nimbra_ResetRenderDataStats();
    NimbraInputSnapshot* snapshot = Nimbra_InputSnapshot();
    Nimbra_BeginInputFrame(snapshot);
    NimbraGamepadScript_Frame();
    drain_events();
    Nimbra_ApplyPendingOutputHdr();
    Nimbra_UpdateControllers(snapshot);
    Nimbra_UpdatePresentationPixelSize();
    map_mouse(snapshot);
    uint64_t now = Nimbra_NowUs();
    uint64_t start = Nimbra_TimeFrameStartUs();
    uint64_t elapsed = now > start ? now - start : 0;
    Nimbra_SetTimeFrameStartUs(now);
    return elapsed < NIMBRA_FRAME_ELAPSED_MAX ? elapsed : NIMBRA_FRAME_ELAPSED_MAX;
}
