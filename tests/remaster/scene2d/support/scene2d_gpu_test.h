// The base of the 2D renderer's GPU tests: the render backend on the CPU driver with
// validation for the whole suite (no window), and no validation message by the end
// of each test. Tests only (it uses GoogleTest).
#pragma once

#include <gtest/gtest.h>

#include "platform/support/gpu_env.h"
#include "scene/scene3d.h"

class VekScene2dGpuTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    static void TearDownTestSuite()
    {
        NimbraSceneInternal_ReleaseWhiteTextures();
        VekGpu_End();
    }
    void SetUp() override { ASSERT_TRUE(s_gpu) << VekGpu_LastError(); }
    void TearDown() override { EXPECT_EQ(VekGpu_ValidationReport(), ""); }
    static inline bool s_gpu = false;
};
