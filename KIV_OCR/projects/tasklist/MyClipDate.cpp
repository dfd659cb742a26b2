/*
 * Converts clip settings to and from a keyed archive, wraps that archive as base64 text, and moves
 * it through the clipboard. Reading tries the program's MIME type first and falls back to plain
 * text, so a payload pasted as text is still found. Each step returns none on failure, so
 * unrelated clipboard content yields no clip.
 */
#include "projects/tasklist/MyClipDate.h"

#include "platform/keyed_archive.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QRegularExpression>

KeyedArchiver MyClipDate::encode() const
{
    KeyedArchiver a(kClassName);
    a.encode_int("type", qint64(type));
    a.encode_rect("cropRect", cropRect);
    a.encode_size("rawSize", rawSize);
    a.encode_int("frameNumber_orc", frameNumber_orc);
    a.encode_int("Identification_engine", Identification_engine);
    a.encode_strings("recognitionLanguages", recognitionLanguages);
    return a;
}

std::optional<MyClipDate> MyClipDate::decode(const KeyedUnarchiver& coder)
{
    const auto type = coder.decode_int("type");
    // Only 0, 1 and 2 map to enum values; any other stored number rejects the whole clip instead
    // of being cast.
    if (!type || *type < 0 || *type > 2)
        return std::nullopt;
    MyClipDate clip;
    clip.type = MyClipDateType(qint32(*type));
    // Missing fields fall back to empty or zero, so an archive holding only "type" still decodes.
    clip.cropRect = coder.decode_rect("cropRect").value_or(QRectF());
    clip.rawSize = coder.decode_size("rawSize").value_or(QSizeF(0, 0));
    clip.frameNumber_orc = coder.decode_int("frameNumber_orc").value_or(0);
    clip.Identification_engine = coder.decode_int("Identification_engine").value_or(0);
    // The languages are replaced only when present; otherwise the default list is kept.
    if (const auto languages = coder.decode_strings("recognitionLanguages"))
        clip.recognitionLanguages = *languages;
    return clip;
}

QString MyClipDate::payload_text() const
{
    return QString::fromLatin1(keyed_archive::archived_data(encode()).toBase64());
}

std::optional<MyClipDate> MyClipDate::from_payload_text(const QString& text)
{
    // This is checked before decoding. Only base64 letters followed by at most two '=' pass, so
    // whitespace or line breaks reject the text.
    static const QRegularExpression base64(QStringLiteral("^[A-Za-z0-9+/]*={0,2}$"));
    if (text.isEmpty() || !base64.match(text).hasMatch())
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const auto object = keyed_archive::unarchive_object(*decoded, kClassName);
    if (!object)
        return std::nullopt;
    return decode(*object);
}

void write_clip_to_pasteboard(const MyClipDate& clip)
{
    QClipboard* board = QGuiApplication::clipboard();
    // Clearing first drops any other formats, and the clipboard takes ownership of the new mime
    // data.
    board->clear();
    auto* data = new QMimeData;
    const QString text = clip.payload_text();
    data->setText(text);
    data->setData(MyClipDate::kMimeType, text.toLatin1());
    board->setMimeData(data);
}

std::optional<MyClipDate> read_clip_from_pasteboard()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return std::nullopt;
    // A MIME payload that fails to decode does not stop the plain-text attempt below.
    if (data->hasFormat(MyClipDate::kMimeType))
        if (auto clip = MyClipDate::from_payload_text(QString::fromLatin1(data->data(MyClipDate::kMimeType))))
            return clip;
    return MyClipDate::from_payload_text(data->text());
}
