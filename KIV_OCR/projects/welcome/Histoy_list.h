// The recently used projects, newest first, at most 11, without two entries
// for one path; kept in user defaults under "myHistoyList" as a keyed archive.
#pragma once

#include "projects/welcome/Histoy_list_obj.h"

#include <QList>
#include <QUrl>

class Histoy_list {
public:
    static constexpr qsizetype kMaxEntries = 11;
    static constexpr const char* kDefaultsKey = "myHistoyList";
    // The archive's top object: an array of entries under "NS.objects".
    static constexpr const char* kArrayClassName = "NSArray";

    // Puts an entry for the file at the front (dropping an older one for the
    // same path, and the oldest beyond the limit) and saves the list.
    void add_url(const QUrl& url);
    // Writes the list to user defaults.
    void save_history() const;
    // Reads the list from user defaults. No data leaves the list as it is;
    // data that is not an array of entries leaves it as it is, with a log line
    // when it could not be read at all.
    void load_history();

    // Removes the entries at the given positions and saves the list.
    void remove_rows(QList<qsizetype> rows);

    QList<Histoy_list_obj_ptr> list_obj;
};
