// Structural check of a whisper.cpp (ggml) model file before it is handed to
// whisper.cpp, whose loader exits or crashes on some malformed files instead of
// failing: the magic, the header, the mel filters, the vocabulary and the
// tensor table are read and compared against each other and the file size,
// the header must be one of the published model shapes, and every weight must
// be a finite number (the weights are scanned once, without being kept).
#pragma once

#include <QString>

class QIODevice;

struct WhisperModelCheck {
    bool ok = false;
    QString reason; // what is wrong with the file (empty when ok)
};

WhisperModelCheck check_whisper_model_file(const QString& path);
// The same check over an open device, read from its current position.
WhisperModelCheck check_whisper_model(QIODevice& device);
