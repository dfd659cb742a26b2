// The built-in model folder in the build tree, as the program finds it.
#pragma once

#include <QString>

namespace pagixtest {

inline QString model_file(const char* name)
{
    return QStringLiteral(PAGIX_BUILTIN_MODEL_DIR "/") + QString::fromUtf8(name);
}

} // namespace pagixtest
