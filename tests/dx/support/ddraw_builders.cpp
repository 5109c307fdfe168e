#include "dx/support/ddraw_builders.h"

#include <cstring>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_surface.h"

namespace {

DDPIXELFORMAT format(uint32_t flags, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    DDPIXELFORMAT f = {};
    f.dwSize = sizeof(DDPIXELFORMAT);
    f.dwFlags = flags;
    f.dwRGBBitCount = bits;
    f.dwRBitMask = r;
    f.dwGBitMask = g;
    f.dwBBitMask = b;
    f.dwRGBAlphaBitMask = a;
    return f;
}

uint8_t* pixel_at(IDirectDrawSurface* s, int32_t x, int32_t y)
{
    int32_t pitch = 0;
    auto* p = (uint8_t*)NimbraSurface_Lock(s->pixels, &pitch);
    return p ? p + (size_t)y * (size_t)pitch + (size_t)x * (size_t)(s->bits_per_pixel / 8) : nullptr;
}

} // namespace

DDPIXELFORMAT VekDd_Format565(void) { return format(DDPF_RGB, 16, 0xF800, 0x7E0, 0x1F, 0); }
DDPIXELFORMAT VekDd_Format1555(void) { return format(DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x7C00, 0x3E0, 0x1F, 0x8000); }
DDPIXELFORMAT VekDd_Format4444(void) { return format(DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0xF00, 0xF0, 0xF, 0xF000); }
DDPIXELFORMAT VekDd_Format8(void) { return format(DDPF_RGB | DDPF_PALETTEINDEXED8, 8, 0, 0, 0, 0); }

DDSURFACEDESC VekDd_PrimaryDesc(bool flip, uint32_t back_buffers)
{
    DDSURFACEDESC d = {};
    d.dwSize = DDSURFACEDESC_SIZE32;
    d.dwFlags = DDSD_CAPS;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    if (flip) {
        d.dwFlags |= DDSD_BACKBUFFERCOUNT;
        d.dwBackBufferCount = back_buffers;
        d.ddsCaps.dwCaps |= DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    }
    return d;
}

DDSURFACEDESC VekDd_OffscreenDesc(int32_t width, int32_t height)
{
    DDSURFACEDESC d = {};
    d.dwSize = DDSURFACEDESC_SIZE32;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.dwWidth = (uint32_t)width;
    d.dwHeight = (uint32_t)height;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    return d;
}

DDSURFACEDESC VekDd_TextureDesc(int32_t width, int32_t height, const DDPIXELFORMAT& format, uint32_t mips)
{
    DDSURFACEDESC d = VekDd_OffscreenDesc(width, height);
    d.dwFlags |= DDSD_PIXELFORMAT;
    d.ddpfPixelFormat = format;
    d.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
    if (mips >= 2) {
        d.dwFlags |= DDSD_MIPMAPCOUNT;
        d.dwMipMapCount = mips;
        d.ddsCaps.dwCaps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
    }
    return d;
}

DDSURFACEDESC VekDd_ZBufferDesc(void)
{
    DDSURFACEDESC d = {};
    d.dwSize = DDSURFACEDESC_SIZE32;
    d.dwFlags = DDSD_CAPS | DDSD_ZBUFFERBITDEPTH;
    d.dwZBufferBitDepth = 16;
    d.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY;
    return d;
}

IDirectDraw* VekDd_Create(uint32_t width, uint32_t height, uint32_t bpp)
{
    IDirectDraw* dd = nullptr;
    if (DirectDrawCreate(nullptr, &dd, nullptr) != DD_OK) return nullptr;
    dd->lpVtbl->SetDisplayMode(dd, width, height, bpp, 0, 0);
    return dd;
}

IDirectDrawSurface* VekDd_Surface(IDirectDraw* dd, const DDSURFACEDESC& desc)
{
    IDirectDrawSurface* s = nullptr;
    return dd->lpVtbl->CreateSurface(dd, &desc, &s, nullptr) == DD_OK ? s : nullptr;
}

uint32_t VekDd_Pixel(IDirectDrawSurface* surface, int32_t x, int32_t y)
{
    const uint8_t* p = pixel_at(surface, x, y);
    uint32_t v = 0;
    if (p && surface->bits_per_pixel == 16) {
        uint16_t w;
        memcpy(&w, p, 2);
        v = w;
    } else if (p) {
        v = *p;
    }
    NimbraSurface_Unlock(surface->pixels);
    return v;
}

void VekDd_SetPixel(IDirectDrawSurface* surface, int32_t x, int32_t y, uint32_t value)
{
    uint8_t* p = pixel_at(surface, x, y);
    if (p && surface->bits_per_pixel == 16) {
        const uint16_t w = (uint16_t)value;
        memcpy(p, &w, 2);
    } else if (p) {
        *p = (uint8_t)value;
    }
    NimbraSurface_Unlock(surface->pixels);
}

void VekDd_Fill(IDirectDrawSurface* surface, uint32_t value) { NimbraSurface_Clear(surface->pixels, value); }

std::vector<uint8_t> VekDd_Rgba565(IDirectDrawSurface* surface)
{
    std::vector<uint8_t> rgba((size_t)surface->width * (size_t)surface->height * 4u);
    int32_t pitch = 0;
    const auto* p = (const uint8_t*)NimbraSurface_Lock(surface->pixels, &pitch);
    for (int32_t y = 0; p && y < surface->height; ++y)
        for (int32_t x = 0; x < surface->width; ++x) {
            uint16_t v;
            memcpy(&v, p + (size_t)y * (size_t)pitch + (size_t)x * 2u, 2);
            uint8_t* o = &rgba[((size_t)y * (size_t)surface->width + (size_t)x) * 4u];
            const uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
            o[0] = (uint8_t)(r << 3 | r >> 2);
            o[1] = (uint8_t)(g << 2 | g >> 4);
            o[2] = (uint8_t)(b << 3 | b >> 2);
            o[3] = 255;
        }
    NimbraSurface_Unlock(surface->pixels);
    return rgba;
}

std::vector<uint8_t> VekDd_TextureLevel(NimbraTexture* texture, uint32_t mip, int32_t width, int32_t height)
{
    std::vector<uint8_t> rgba((size_t)width * (size_t)height * 4u);
    NimbraRenderTargetDesc desc = {width, height, NIMBRA_TEXTURE_FORMAT_RGBA8, 1, 0, "texture level"};
    NimbraRenderTarget* target = Nimbra_CreateRenderTarget(&desc);
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    NimbraTextureCopy copy = {};
    copy.source = texture;
    copy.source_mip = mip;
    copy.destination = Nimbra_RenderTargetGetTexture(target);
    copy.width = (uint32_t)width;
    copy.height = (uint32_t)height;
    bool ok = cmd && Nimbra_CopyTextureCmd(cmd, &copy) == 1;
    ok = cmd && Nimbra_SubmitCommandBuffer(cmd) == 1 && ok;
    ok = ok && Nimbra_ReadRenderTargetRawPixels(target, rgba.data(), (uint32_t)rgba.size(), (uint32_t)width * 4u) == 1;
    Nimbra_DestroyRenderTarget(target);
    if (!ok) rgba.clear();
    return rgba;
}
