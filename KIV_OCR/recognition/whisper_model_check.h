// Structural check of a whisper.cpp (ggml) model file before it is handed to
// whisper.cpp, whose loader exits or crashes on some malformed files instead of
// failing: the magic, the header, the mel filters, the vocabulary and the
// tensor table are read and compared against each other and the file size.
// No weights are read, so checking a multi-gigabyte model is fast.
#pragma once

#include <QString>

struct WhisperModelCheck {
    bool ok = false;
    QString reason; // what is wrong with the file (empty when ok)
};

WhisperModelCheck check_whisper_model_file(const QString& path);
