// The speech engine: its name and whisper.cpp's language table.
#pragma once

#include "recognition/whisperLang.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

// The speech languages, IDs 0 to 98 in ID order; built once per process.
const QList<whisperLang>& whisper_lang_table();

class MyWhisperUtils {
public:
    MyWhisperUtils();
    // Appends one entry per table row, in order.
    void load_lang_list();
    QStringList lang_key_list() const;
    // Key of the first row with that ID; the empty text (and a log line) when none.
    QString key_name_for_ID(int64_t id) const;
    // ID of the first row with that key; 0 when none.
    int ID_for_key_name(const QString& key) const;

    QList<whisperLang> all_lang_list;
    QString name;
};
