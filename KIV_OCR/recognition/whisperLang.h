// One speech language of whisper.cpp: the key handed to it, its language
// number and its English name.
#pragma once

#include <QString>

struct whisperLang {
    QString key_name; // "en"
    int ID = 0;       // whisper.cpp's language number
    QString show_name; // "english"; kept, not shown
};
