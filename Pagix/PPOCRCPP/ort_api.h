// One-time set-up of the ONNX Runtime C++ wrappers at API level 16, the level of
// the 1.16.3 runtime the library ships with. Only functions of that level may be
// called: a wrapper that maps to a newer C function reads past the runtime's table.
// Included by the library's sources only.
#pragma once

#include <onnxruntime_c_api.h>

#include <QString>

namespace pagix {

inline constexpr int kOrtApiLevel = 16;

// Sets the API table once per process (thread-safe). Returns false when the
// runtime does not offer the level; `error` then says why.
bool ensure_ort_api(QString* error);

// GraphOptimizationLevel of a SessionSettings level (0 none ... 3 all).
inline GraphOptimizationLevel ort_graph_level(int level)
{
    switch (level) {
    case 1:
        return ORT_ENABLE_BASIC;
    case 2:
        return ORT_ENABLE_EXTENDED;
    case 3:
        return ORT_ENABLE_ALL;
    default:
        return ORT_DISABLE_ALL;
    }
}

} // namespace pagix
