// The platform text recognition engine: its name and the language codes it
// supports, asked once when the description is made.
#pragma once

#include <QString>
#include <QStringList>

class MyVisionUtils {
public:
    MyVisionUtils();
    // Fills all_lang_list with the supported platform codes; on failure logs
    // "Unexpected error: ..." and leaves it empty.
    void load_lang_list();

    QStringList all_lang_list;
    QString name;
};
