/*
 * Gives each task a unique output base name, comparing names by case folding.
 */
#include "projects/OutputNames.h"

#include <QSet>

QStringList OutputNames::of(const QStringList& names)
{
    QSet<QString> reserved; // every task's own name
    for (const QString& name : names)
        reserved.insert(name.toCaseFolded());
    QSet<QString> given;
    QStringList result;
    result.reserve(names.size());
    for (const QString& name : names) {
        QString chosen = name;
        // A task's name is checked only against names already given, so the first task of a name
        // keeps it. Example: "a", "A", "a_1" gives "a", then "A_2" (because "a_1" is reserved),
        // then "a_1".
        if (given.contains(name.toCaseFolded())) {
            for (int i = 1;; ++i) {
                chosen = name + "_" + QString::number(i);
                const QString key = chosen.toCaseFolded();
                if (!reserved.contains(key) && !given.contains(key))
                    break;
            }
        }
        given.insert(chosen.toCaseFolded());
        result << chosen;
    }
    return result;
}
