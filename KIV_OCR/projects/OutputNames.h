// The names under which a batch writes its tasks' subtitle files into the one
// output folder: each task gets its own, so that two media files of one name
// from different folders never share (or fight over) one file.
#pragma once

#include <QStringList>

class OutputNames {
public:
    // For the task names in list order, the base name of each task's file:
    // the first task of a name keeps it; each later one of that name gets
    // "_1", "_2", ... appended, passing over names that another task has or
    // was given. Names are compared ignoring letter case, as some file
    // systems do.
    static QStringList of(const QStringList& names);
};
