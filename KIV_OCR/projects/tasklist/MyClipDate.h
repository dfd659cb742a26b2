// A task's settings as copied to the clipboard: the kind of copy, the crop
// rectangle with the video size it refers to, the frame interval, the engine
// and the languages. Carried as a keyed archive in base64, as plain text and
// under the program's own MIME type.
#pragma once

#include <QRectF>
#include <QSizeF>
#include <QStringList>

#include <optional>

class KeyedArchiver;
class KeyedUnarchiver;
class QClipboard;

enum class MyClipDateType : qint64 { cl_unknown = 0, cropRect = 1, property = 2 };

class MyClipDate {
public:
    static constexpr const char* kClassName = "KIV_OCR.MyClipDate";
    static constexpr const char* kMimeType = "application/x-kivocr-clipdate";

    MyClipDateType type = MyClipDateType::cl_unknown;
    QRectF cropRect;
    QSizeF rawSize{0, 0};
    qint64 frameNumber_orc = 0;
    qint64 Identification_engine = 0;
    QStringList recognitionLanguages{QStringLiteral("zh-Hans")};

    KeyedArchiver encode() const;
    // None when "type" is not 0, 1 or 2.
    static std::optional<MyClipDate> decode(const KeyedUnarchiver& coder);

    // The base64 text of the archive.
    QString payload_text() const;
    static std::optional<MyClipDate> from_payload_text(const QString& text);
};

// Clears the clipboard and puts the payload on it (plain text and our MIME type).
void write_clip_to_pasteboard(const MyClipDate& clip);
// The clipboard's payload; none when it holds anything else.
std::optional<MyClipDate> read_clip_from_pasteboard();
