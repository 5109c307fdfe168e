// Arbitrary text through the cutscene expression language: every text gives a value
// or an error, an error always gives 0, and a valid text parses the same way twice.
#include "remaster/scene2d/vek_scene2d_expression.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text((const char*)data, size);
    VekScene2dExpressionContext ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    ctx.classic_w = 64.0f;
    ctx.scale_x = 4.5f;
    char error[VEK_SCENE2D_EXPRESSION_ERROR_MAX];
    const float value = VekScene2dExpression_EvaluateQuiet(text.c_str(), &ctx, error, sizeof(error));
    if (error[0] && value != 0.0f) abort();
    if (std::strlen(error) >= sizeof(error)) abort();
    char again[VEK_SCENE2D_EXPRESSION_ERROR_MAX];
    const float second = VekScene2dExpression_EvaluateQuiet(text.c_str(), &ctx, again, sizeof(again));
    if (std::strcmp(error, again) != 0) abort();
    if (std::memcmp(&value, &second, sizeof(value)) != 0) abort();
    (void)VekScene2dExpression_Evaluate(text.c_str(), &ctx);
    return 0;
}
