// While an OwnSettings lives, the benchmark's settings are a file of its own in
// a temporary folder: the built-in PP-OCR model, none of the user's settings.
#pragma once

#include <QTemporaryDir>

namespace bench {

class OwnSettings {
public:
    OwnSettings();
    OwnSettings(const OwnSettings&) = delete;
    OwnSettings& operator=(const OwnSettings&) = delete;

private:
    QTemporaryDir dir_;
};

} // namespace bench
