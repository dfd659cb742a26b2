// The project file (".kivocr"): the task list with each task's job, written
// as a keyed archive and read back into tasks with their media files opened
// again.
#pragma once

#include "projects/Run_task_obj.h"
#include "projects/Save_all_task_obj.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// Writes the tasks that have a job into the file at a local URL, replacing it
// as a whole: the new content goes to a temporary file that is renamed into
// place, so a failed write leaves the old file as it was. No tasks give an
// empty project. The file carries a checksum over each job and over the
// whole, so that damage is found when it is read. The root's list is set to the saved entries. False, with the
// reason, when the file could not be written.
bool save_project_file(Save_all_task_obj& root, const QList<Run_task_obj_ptr>& tasks, const QUrl& url,
                       QString* error = nullptr);

struct ProjectLoad {
    enum class Outcome {
        loaded,     // a project (possibly with no tasks)
        empty,      // a 0-byte file: a new project
        unreadable, // missing, unreadable or not a project: never write over it
    };
    Outcome outcome = Outcome::unreadable;
    Save_all_task_obj_ptr root; // always set: empty unless loaded
    QString error;              // why, when unreadable
    // Loaded from a file that does not match its checksums, or with parts
    // that could not be read: what could not be read, one line each, for the
    // user. Such a file must not be written over (keep_damaged_original).
    bool damaged = false;
    QStringList unreadable_parts;
    bool ok() const { return outcome != Outcome::unreadable; }
};

// Reads a project file. A file saved before checksums existed is read unchecked.
// A file that cannot be read as a whole (cut short, a block overwritten) gives
// the tasks whose jobs are still intact, as a damaged project.
ProjectLoad load_project_file(const QUrl& url);
// The same for the bytes of a project file.
ProjectLoad load_project_data(const QByteArray& bytes);

// Copies a damaged project file beside itself, under a name not yet taken
// ("name (damaged).kivocr", "name (damaged 2).kivocr", ...), so that saving
// the project again keeps the original bytes; a copy already there with the
// same bytes is used instead of a new one. The copy's path, or none with the
// reason.
std::optional<QString> keep_damaged_original(const QUrl& url, QString* error = nullptr);

// Tasks for the saved entries, in order, one per entry: each media file found
// through its bookmark (else its saved URL), the saved job, state and bookmark.
// A task whose media file is missing is kept with is_have_rawfile false.
QList<Run_task_obj_ptr> restore_task_list(const Save_all_task_obj& root);
// The same without reading the media files (names, paths, jobs, states and
// bookmarks only): quick, for a window that shows the rows at once and probes
// the media afterwards (TaskMedia). A task whose job could not be read gets
// a stand-in job that has failed and says so.
QList<Run_task_obj_ptr> restore_task_shells(const Save_all_task_obj& root);
