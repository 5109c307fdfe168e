// The std3D layer: the VEK98 flight renderer's way into Direct3D on display mode 511.
//
// Written against the DirectX 5 interfaces as a program of that time uses them (every
// call goes through an object's operations table), it enumerates the Direct3D devices
// and their texture formats, picks a device by score, creates it on the flight back
// buffer with a Z-buffer, a viewport, an execute buffer and an initial block of render
// states, and chooses the 16-bit texture formats (5-6-5, 1-5-5-5, 4-4-4-4) that the
// texture side (std3d_texture.h) converts to. Per batch it writes one execute buffer:
// the transformed vertices, a process-vertices instruction, and triangle runs grouped
// by texture and by a 32-bit render-state flag word, with state instructions only for
// the flag bits that changed. It also clears the depth buffer and stamps the cockpit's
// view mask into it so that the 3D scene never shows through opaque cockpit parts.
//
// One instance per process; main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dx/dx5_types.h"

struct Std3DTextureNode;

// The pixel-format description of a texture format, the render target and every
// image buffer. Bits, shift and loss per mask: the run of one bits from the mask's
// lowest set bit, that bit's position, and floor(log2(255 / (mask >> shift))), the
// bits an 8-bit component loses.
struct Std3DPixelFormat {
    int32_t color_mode; // 0 palettised, 1 RGB, 2 RGB with alpha
    int32_t bits_per_pixel;
    int32_t red_bits, green_bits, blue_bits;
    int32_t red_shift, green_shift, blue_shift;
    int32_t red_loss, green_loss, blue_loss;
    int32_t alpha_bits, alpha_shift, alpha_loss; // colour mode 2 only, else 0
};

// An image's size and pixel format (the render target and the image buffers).
struct Std3DBufferFormat {
    int32_t width;
    int32_t height;
    int32_t byte_size; // height x pitch
    int32_t pitch;     // bytes
    int32_t pitch_pixels;
    Std3DPixelFormat format;
};

struct Std3DTexFormat {
    Std3DPixelFormat format;
    DDSURFACEDESC surface_desc; // as the enumeration delivered it
};

// One enumerated device; capability flags from the description kept (the hardware
// one when its colour model is non-zero, else the software one).
struct Std3DDevice {
    int32_t hardware;
    int32_t perspective;
    int32_t zbuffer;
    int32_t color_key_transparency;
    int32_t alpha;
    int32_t stippled_alpha_only;
    int32_t modulate_alpha;
    int32_t square_only;
    int32_t color_model;        // D3DCOLOR_MONO 1 | D3DCOLOR_RGB 2
    int32_t render_depths;      // DDBD_1..DDBD_32 repacked as 1, 2, 4, 8, 16, 32, 64
    int32_t depth_compare_caps; // low byte of the triangle caps' dwZCmpCaps
    int32_t min_texture_width, min_texture_height, max_texture_width, max_texture_height; // 1, 1, 256, 256
    uint32_t max_buffer_size;
    uint32_t max_vertex_count;
    char name[128];
    char description[128];
    D3DDEVICEDESC device_desc; // the DirectX 5 part (204 bytes, through dwMaxStippleHeight); the rest 0
    GUID guid;
};

// A batch triangle: three vertex indices (the low 16 bits are used), the render-state
// flag word and the texture (null: untextured).
struct Std3DTriangle {
    int32_t v[3];
    uint32_t flags;
    Std3DTextureNode* texture;
};
static_assert(sizeof(Std3DTriangle) == 24, "a batch triangle is 24 bytes");

// Render-state flag word bits.
enum : uint32_t {
    STD3D_PERSPECTIVE = 0x1,
    STD3D_DITHER = 0x2,
    STD3D_SPECULAR = 0x4,
    STD3D_ANTIALIAS = 0x8,
    STD3D_SUBPIXEL = 0x10,
    STD3D_SUBPIXELX = 0x20,
    STD3D_FOG = 0x40,
    STD3D_BILINEAR_MAG = 0x80,
    STD3D_BILINEAR_MIN = 0x100,
    STD3D_ALPHA_BLEND = 0x200,
    STD3D_ALPHA_MODULATE = 0x400,
    STD3D_DEPTH_TEST = 0x800,
    STD3D_DEPTH_WRITE = 0x1000,
    STD3D_COLOR = 0x8000,
    // The state block the device starts with.
    STD3D_CAP_FLAGS = 0x19B3,
};

enum { STD3D_MAX_DEVICES = 4, STD3D_MAX_TEXTURE_FORMATS = 8 };

// --- State -----------------------------------------------------------------------

extern Std3DDevice g_std3DDevices[STD3D_MAX_DEVICES];
extern int32_t g_std3DNumDevices;
extern Std3DDevice* g_pStd3DCurDevice;
extern Std3DTexFormat g_std3DTextureFormats[STD3D_MAX_TEXTURE_FORMATS];
extern int32_t g_std3DNumTexFormats;
// The formats textures use: opaque (closest to the render target), 1-bit and 4-bit
// alpha; null until chosen (and the alpha ones when the device lacks them).
extern Std3DTexFormat* g_pFmtRGB565;
extern Std3DTexFormat* g_pFmtRGBA1555;
extern Std3DTexFormat* g_pFmtRGBA4444;
extern Std3DBufferFormat g_std3DRenderTargetDesc;
extern Std3DBufferFormat* g_pStd3DRenderTarget;

extern uint32_t g_std3DCapFlags; // 0x19B3 from start-up
extern uint32_t g_d3dStateFlags; // the state in force in the execute stream
// The depth compare chosen at device creation, as a caps bit: 16 GREATER, 2 LESS.
extern uint32_t g_std3DZBufferBitDepth;
extern int32_t g_std3DFogColorRed8, g_std3DFogColorGreen8, g_std3DFogColorBlue8;
extern uint32_t g_std3DFogTableStartBits, g_std3DFogTableEndBits;

extern IDirect3DExecuteBuffer* g_d3dExecuteBuffer;
extern D3DEXECUTEBUFFERDESC g_d3dExecBufDesc;
extern uint8_t* g_d3dExecBufBase;
extern uint8_t* g_d3dWritePtr;
extern uint8_t* g_d3dInstrStart;
extern uint32_t g_d3dBufVertCount;
extern uint32_t g_std3DExecBufTriCount;
extern uint32_t g_std3DExecBufMaxVerts;
extern const Std3DTextureNode* g_d3dCurTexture;

extern IDirect3D* g_lpD3D;
extern IDirect3DDevice* g_d3dDevice;
extern IDirect3DViewport* g_d3dViewport;
extern IDirectDrawSurface* g_std3DZBufferSurface;
extern IDirectDrawSurface* g_std3DRenderSurface;
extern IDirectDraw* g_std3DDirectDraw;
extern int32_t g_std3DZBufferEnabled;
extern int32_t g_std3DDeviceOpen;
struct Std3DRect {
    int32_t x, y, width, height;
};
extern Std3DRect g_std3DQuadRect; // (0, 0, render-target width, height)

// --- Start-up and shut-down (in the order the display calls them) ------------------------

// Fills the render-target description: 16-bit 5-6-5, pitch in bytes.
void std3D_BuildRenderTargetDesc(int32_t width, int32_t height, int32_t pitch);
void std3D_SetRenderSurface(IDirectDrawSurface* surface);
void std3D_ResetUnusedStartupState(void);
// Takes the flight DirectDraw object, sets the capability flags, obtains IDirect3D
// and enumerates the devices; 1 when at least one was found.
int32_t std3D_Startup(void);
// The index of the device best matching `wanted` (its first fields up to the colour
// model are compared): a hardware match is returned at once, else the first of the
// highest score; 0 without devices or when none scored.
int32_t std3D_SelectBestDevice(const Std3DDevice* wanted);
// Creates the device, its Z-buffer (when asked and possible), viewport, initial state
// block and execute buffer, and chooses the texture formats; 1 on success.
int32_t std3D_CreateDevice(int32_t index, int32_t with_zbuffer);
// Releases the device and everything made with it (also after a failed creation).
void std3D_DestroyDevice(void);
void std3D_Shutdown(void);
uint32_t std3D_GetCapabilityFlags(void);

// Enumeration callbacks (0 stops the enumeration).
HRESULT std3D_EnumDevicesCallback(GUID* guid, char* description, char* name, D3DDEVICEDESC* hardware,
                                  D3DDEVICEDESC* software, void* context);
HRESULT std3D_EnumTextureFormats(DDSURFACEDESC* desc, void* context);

// Fills a pixel-format description from a DirectDraw pixel format; false for a
// 4-bit palettised one.
bool std3D_DescribePixelFormat(const DDPIXELFORMAT* format, Std3DPixelFormat* out);
// The state block a device starts with, for the flag word: one STATERENDER of 25
// states followed by EXIT.
enum { STD3D_INITIAL_BLOCK_BYTES = 208 };
void std3D_BuildInitialStateBlock(uint32_t flags, uint8_t out[STD3D_INITIAL_BLOCK_BYTES]);
// The vertex limit of a batch for a device's maximum vertex count: that count when it
// lies in 1..511, else 512.
uint32_t std3D_VertexLimit(uint32_t max_vertex_count);
// The D3DCMPFUNC value of a compare caps bit (0x1 -> 1 ... 0x80 -> 8; ALWAYS otherwise).
uint32_t std3D_CompareFunction(uint32_t caps_bit);

// --- Batches ----------------------------------------------------------------------

// IDirect3DDevice::BeginScene and EndScene; 1 on success.
int32_t std3D_StartScene(void);
int32_t std3D_EndScene(void);
// Starts a batch: a new texture frame tag, no vertices or triangles, and the
// execute buffer locked. 1 when the lock succeeded.
int32_t std3D_LockExecuteBuffer(void);
// Appends `count` vertices; 0 (nothing written) past the vertex limit or the buffer.
int32_t std3D_AddVertices(const D3DTLVERTEX* vertices, uint32_t count);
// Writes the process-vertices instruction that starts the instruction part (20 bytes);
// 0 (nothing written) when it does not fit.
int32_t std3D_BeginInstructions(void);
// Appends the triangles as runs of equal texture and flag word, each after its state
// and texture-handle changes; 0 (nothing written) when they would not fit the locked
// buffer with room for its closing instruction.
int32_t std3D_AddTriangles(const Std3DTriangle* triangles, uint32_t count);
// Writes the state changes from the flag word in force to `flags`.
void std3D_SetRenderState(uint32_t flags);
// Closes the stream, unlocks, sets the execute data and executes; 1 on success.
int32_t std3D_ExecuteBuffer(void);

void std3D_SetFogColor8(int32_t red, int32_t green, int32_t blue);
void std3D_SetFogTableRangeBits(uint32_t start, uint32_t end);

// Clears the depth buffer over the quad rectangle (viewport Clear2); 1 on success.
int32_t std3D_ClearZBuffer(void);
// The same stamp from mask data of `size` bytes.
HRESULT std3D_StampDepthMask(const uint8_t* mask, size_t size, int32_t x_corner, int32_t y_corner, int32_t width,
                             int32_t height);
