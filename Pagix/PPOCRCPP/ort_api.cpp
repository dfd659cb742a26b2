/*
 * Installs the runtime's API table for the C++ wrappers exactly once per process. The outcome is
 * remembered, so a missing level makes every later call fail as well and fill the error.
 */
#include "ort_api.h"

#include <onnxruntime_cxx_api.h>

#include <mutex>

namespace pagix {

bool ensure_ort_api(QString* error)
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        const OrtApiBase* base = OrtGetApiBase();
        const OrtApi* api = base ? base->GetApi(kOrtApiLevel) : nullptr;
        if (api) {
            Ort::InitApi(api);
            ok = true;
        }
    });
    if (!ok && error)
        *error = QStringLiteral("ONNX Runtime does not provide API level %1").arg(kOrtApiLevel);
    return ok;
}

} // namespace pagix
