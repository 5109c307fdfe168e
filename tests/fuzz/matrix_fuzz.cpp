// Arbitrary bytes as an "MTRX" resource: loaded by name and every frame unpacked.
#include "game/frontend/matrix.h"
#include "ravik/support/fake_host.h"
#include "ravik/support/rxa_builder.h"

#include <cstdint>
#include <vector>

// Each run packs the input as the sole resource of a new archive on a fake host shared by all
// runs, and traps if tearing the resource module down leaves a file open.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FakeHost* host = new FakeHost();
    static bool installed = host->install();
    if (!installed) return 0;
    host->log_lines.clear();
    host->open_attempts.clear();
    RxaBuilder rxa;
    rxa.add("MTRX", "m", std::vector<uint8_t>(data, data + size));
    host->add_file(0, "matrix.rxa", rxa.build());
    xres_Create_Resource_Module();
    RavikResFile* file = xres_Open_Resource("matrix.rxa");
    if (file) {
        VekMotionMatrix* m = matrix_Res_Matrix(file, "m");
        if (m) {
            VekMotionFrame f{};
            // The bound is inclusive: a frame_count of 3 asks for frames 0 to 3, and a negative
            // count asks for none.
            for (int32_t i = 0; i <= m->frame_count; i++) matrix_Get_Matrix_Frame(m, &f, i);
            matrix_Free_Matrix(m);
        }
    }
    xres_Destroy_Resource_Module();
    if (host->open_file_count() != 0) __builtin_trap();
    return 0;
}
