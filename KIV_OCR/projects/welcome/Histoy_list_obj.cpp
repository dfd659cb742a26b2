/*
 * Builds, archives and restores one recent-project entry. The URL constructor records a bookmark
 * of the file. encode writes the three fields, with explicit nulls for missing ones. decode reads
 * them back, and a bookmark that resolves overrides the archived URL.
 */
#include "projects/welcome/Histoy_list_obj.h"

#include "platform/bookmark.h"
#include "platform/keyed_archive.h"
#include "platform/stdout_log.h"

#include <QFileInfo>

Histoy_list_obj::Histoy_list_obj(const QUrl& file) : name(QFileInfo(file.toLocalFile()).completeBaseName()), url(file)
{
    QString why;
    const QByteArray data = bookmark::create(file, &why);
    if (data.isEmpty())
        log_line(QStringLiteral("Error 获取安全书签失败 ") + why);
    else
        bookmarkData = data;
}

KeyedArchiver Histoy_list_obj::encode() const
{
    KeyedArchiver coder(kClassName);
    coder.encode_string("name", name);
    // A missing value is written as null under its key rather than left out.
    if (url)
        coder.encode_url("url", *url);
    else
        coder.encode_null("url");
    if (bookmarkData)
        coder.encode_data("bookmarkData", *bookmarkData);
    else
        coder.encode_null("bookmarkData");
    return coder;
}

Histoy_list_obj_ptr Histoy_list_obj::decode(const KeyedUnarchiver& coder)
{
    std::optional<QUrl> url = coder.decode_url("url");
    // Only project files on this machine are ever remembered.
    if (url && !url->isLocalFile())
        url.reset();
    // Uses the three-value constructor, so decoding never makes a new bookmark.
    auto entry = std::make_shared<Histoy_list_obj>(coder.decode_string("name").value_or(QString()), url,
                                                   coder.decode_data("bookmarkData"));
    if (entry->bookmarkData) {
        QString why;
        // When resolving fails, the archived URL stays and the reason is logged. A resolved URL is
        // taken without the local-file check applied just above.
        if (const auto resolved = bookmark::resolve(*entry->bookmarkData, &why))
            entry->url = resolved->url;
        else
            log_line(QStringLiteral("Error resolving bookmark: ") + why);
    } else {
        log_line(QStringLiteral("读出bookmarkData：为空"));
    }
    return entry;
}

QString Histoy_list_obj::shown_path() const
{
    return url ? url->toLocalFile() : QStringLiteral(" ");
}
