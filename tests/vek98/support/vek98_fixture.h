// The fixture of the VEK98 display's tests (header only: it uses GoogleTest): the
// DirectDraw emulation with the platform's presentation hooks and, when asked, the
// GPU on the CPU driver with validation on. Tear-down shuts the display, the std3D
// layer and the emulation down and checks that no surface, texture or validation
// message is left.
#pragma once

#include <gtest/gtest.h>

#include "game/render/rtsvga2.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_present.h"
#include "platform/nimbra_render.h"
#include "platform/support/gpu_env.h"
#include "ravik/xvesa.h"
#include "support/test_hooks.h"
#include "dx/d3d_compat.h"
#include "dx/ddraw_objects.h"
#include "dx/nimbra_dx5.h"
#include "vek98/std3d.h"
#include "vek98/vek98_display.h"
#include "vek98/vek98_palette.h"

class Vek98Fixture : public ::testing::Test {
protected:
    // Whether the test needs the GPU (the Direct3D mode does).
    virtual bool uses_gpu() const { return true; }
    void SetUp() override
    {
        Nimbra_ResetQuitFlags();
        VekTest_ClearBoxes();
        Nimbra_ClearRenderError();
        Nimbra_SetPresentationHooks(Nimbra_PresentationHooks());
        if (uses_gpu()) { ASSERT_TRUE(VekGpu_Begin(false)) << VekGpu_LastError(); }
        Nimbra_ClearRenderSubmissions();
        g_flightWindowHandle = 1;
    }
    void TearDown() override
    {
        Vek98Display_Shutdown();
        rtsvga2_reset(); // it still points into the surfaces the display freed
        xvesa_Set_Video_Buffer(nullptr); // so does the classic screen
        std3D_DestroyDevice();
        std3D_Shutdown();
        EXPECT_EQ(DDSurface_LiveCount(), 0u);
        EXPECT_EQ(D3DCompat_LiveTextureCount(), 0u);
        EXPECT_EQ(D3DCompat_LiveDeviceCount(), 0u);
        NimbraDx5_Shutdown();
        Nimbra_ClearRenderSubmissions();
        if (uses_gpu()) {
            VekGpu_End();
            EXPECT_EQ(VekGpu_ValidationReport(), "");
        }
        Nimbra_SetPresentationHooks(nullptr);
        Nimbra_ResetQuitFlags();
    }
    bool fatal_named(const std::string& text) const
    {
        return Nimbra_FatalErrorRequested() && !VekTest_Boxes().empty() &&
               VekTest_Boxes()[0].text.find(text) != std::string::npos;
    }
};
