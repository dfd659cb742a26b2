// One entry of the recent-projects list: the project file's name, its URL and
// a bookmark of the file, archived under "name", "url" and "bookmarkData".
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class KeyedArchiver;
class KeyedUnarchiver;

class Histoy_list_obj {
public:
    static constexpr const char* kClassName = "KIV_OCR.Histoy_list_obj";

    // An entry for a project file: its name without extension, the URL and a
    // bookmark of the file (none, with a log line, when it cannot be made).
    explicit Histoy_list_obj(const QUrl& url);
    Histoy_list_obj(QString name, std::optional<QUrl> url, std::optional<QByteArray> bookmarkData)
        : name(std::move(name)), url(std::move(url)), bookmarkData(std::move(bookmarkData))
    {
    }

    KeyedArchiver encode() const;
    // The name (else empty), the URL when it is a local file URL (else none)
    // and the bookmark (else none). A bookmark that resolves replaces the
    // archived URL with the file's present place.
    static std::shared_ptr<Histoy_list_obj> decode(const KeyedUnarchiver& coder);

    // The path shown under the name: the URL's local path, a single space
    // when there is no URL.
    QString shown_path() const;

    QString name;
    std::optional<QUrl> url;
    std::optional<QByteArray> bookmarkData;
};

using Histoy_list_obj_ptr = std::shared_ptr<Histoy_list_obj>;
