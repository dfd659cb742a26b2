// The cues of an SRT file or text, read tolerantly: malformed cues are
// skipped. The outcome is either titles (possibly empty) or, when the file
// could not be read, the reason in outinfo.
#pragma once

#include "recognition/Title.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class Subtitles {
public:
    // Reads a local file as UTF-8 and parses it. Never fails to construct.
    static Subtitles load_srt_file(const QUrl& file_url);
    static Subtitles load_srt_file(const QString& path);
    // Parses a text with the same handling.
    static Subtitles from_text(const QString& text);

    std::optional<QList<Title>> titles;
    std::optional<QString> outinfo;

private:
    Subtitles() = default;
    void parse(const QString& text);
};
