// One-time set-up of the ONNX Runtime C++ wrappers at API level 16, the level of
// the 1.16.3 runtime the library ships with. Only functions of that level may be
// called: a wrapper that maps to a newer C function reads past the runtime's table.
#pragma once

#include <QString>

namespace pagix {

inline constexpr int kOrtApiLevel = 16;

// Sets the API table once per process (thread-safe). Returns false when the
// runtime does not offer the level; `error` then says why.
bool ensure_ort_api(QString* error);

} // namespace pagix
