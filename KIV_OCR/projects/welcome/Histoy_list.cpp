/*
 * Keeps the recent-projects list in memory and mirrors it to user defaults. add_url and
 * remove_rows change list_obj and then call save_history, which writes every entry's archive into
 * one array root under kDefaultsKey. load_history reads that data back and replaces the list only
 * when the archive decodes.
 */
#include "projects/welcome/Histoy_list.h"

#include "platform/keyed_archive.h"
#include "platform/stdout_log.h"
#include "platform/user_defaults.h"

#include <QDir>

#include <algorithm>

namespace {

// Paths are compared after cleanPath, so "/a/./b.kivocr" and "/a/b.kivocr" count as one entry.
QString same_path_key(const QUrl& url) { return QDir::cleanPath(url.toLocalFile()); }

} // namespace

void Histoy_list::add_url(const QUrl& url)
{
    auto entry = std::make_shared<Histoy_list_obj>(url);
    const QString key = same_path_key(url);
    const auto same = std::find_if(list_obj.begin(), list_obj.end(), [&](const Histoy_list_obj_ptr& e) {
        return e->url && same_path_key(*e->url) == key;
    });
    // A matching entry is removed before the size check, so re-adding a path already in a full
    // list drops no other entry.
    if (same != list_obj.end())
        list_obj.erase(same);
    // With 11 entries and a new path, the oldest goes, leaving 10; the prepend brings the count
    // back to 11.
    while (list_obj.size() >= kMaxEntries)
        list_obj.removeLast();
    list_obj.prepend(std::move(entry));
    save_history();
}

void Histoy_list::save_history() const
{
    QList<KeyedArchiver> entries;
    entries.reserve(list_obj.size());
    for (const Histoy_list_obj_ptr& e : list_obj)
        entries.append(e->encode());
    KeyedArchiver root(kArrayClassName);
    root.encode_objects("NS.objects", entries);
    user_defaults::set_value(QString::fromLatin1(kDefaultsKey), keyed_archive::archived_data(root));
}

void Histoy_list::load_history()
{
    const auto data = user_defaults::data_for(QString::fromLatin1(kDefaultsKey));
    if (!data)
        return;
    QString why;
    const auto root = keyed_archive::unarchive_object(*data, kArrayClassName, &why);
    if (!root) {
        log_line(QStringLiteral("历史文件读取发生错误 ") + why);
        return;
    }
    const auto entries = root->decode_objects("NS.objects", Histoy_list_obj::kClassName);
    if (!entries)
        return;
    QList<Histoy_list_obj_ptr> list;
    // A longer list than the program ever writes is cut to the limit.
    for (qsizetype i = 0; i < entries->size() && i < kMaxEntries; ++i)
        list.append(Histoy_list_obj::decode(entries->at(i)));
    list_obj = std::move(list);
}

void Histoy_list::remove_rows(QList<qsizetype> rows)
{
    // Sorting, dropping duplicates and removing from the highest row down keep the lower positions
    // valid. Rows {3, 1, 3} remove row 3 and then row 1. Rows outside the list are skipped.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (*it >= 0 && *it < list_obj.size())
            list_obj.removeAt(*it);
    // The list is saved even when no row was removed.
    save_history();
}
