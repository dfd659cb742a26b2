/*
 * Writes each caption's text to a file of its own and builds one drawtext filter per caption,
 * joined with commas into a single ffmpeg filter chain. It returns nothing as soon as a text file
 * cannot be written, and keeps the files written before that.
 */
#include "drawn_caption.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace kivtest {

std::optional<QString> caption_filters(const QString& text_dir, const QString& name,
                                       const QList<DrawnCaption>& captions, const QString& style, int font, int margin)
{
    QStringList filters;
    for (qsizetype i = 0; i < captions.size(); ++i) {
        const DrawnCaption& c = captions[i];
        // A text file, so that the text needs no escaping in the filter.
        const QString text_file = QDir(text_dir).absoluteFilePath(QString("%1.%2.txt").arg(name).arg(i));
        QFile f(text_file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return std::nullopt;
        f.write(c.text.toUtf8());
        f.close();
        QString alpha = "1";
        if (c.fade > 0)
            alpha = QString("min(1\\,min((t-%1)/%3\\,(%2-t)/%3))").arg(c.in).arg(c.out).arg(c.fade);
        // `enable` limits drawing to in..out inclusive; x centres the text, and y puts its bottom
        // `margin` pixels above the frame's bottom.
        filters << QString("drawtext=fontfile=%1:textfile=%2:fontsize=%7:%6:"
                           "x=(w-tw)/2:y=h-th-%8:enable='between(t,%3,%4)':alpha='%5'")
                       .arg(QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"), text_file)
                       .arg(c.in)
                       .arg(c.out)
                       .arg(alpha, style)
                       .arg(font)
                       .arg(margin);
    }
    // No captions give an empty string, not nullopt.
    return filters.join(',');
}

} // namespace kivtest
