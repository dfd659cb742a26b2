// The PP-OCR engine: its language goes with its model, so its list holds one
// entry that says so.
#pragma once

#include <QString>
#include <QStringList>

class MyPPOCRUtils {
public:
    MyPPOCRUtils();

    QStringList all_lang_list;
    QString name;
};
