// One subtitle item: in and out time, its text as written to subtitle files,
// and the frame results it was merged from (none for speech or hand-made items).
#pragma once

#include "recognition/my_sub.h"

#include <QString>

class My_sub_ok {
public:
    My_sub_ok(MediaTime in_time, MediaTime out_time, QString text, my_sub_list_t my_sub_list)
        : in_time(in_time), out_time(out_time), text(std::move(text)), my_sub_list(std::move(my_sub_list))
    {
    }

    static constexpr const char* kClassName = "KIV_OCR.My_sub_ok";
    KeyedArchiver encode() const;
    // Missing or mistyped keys keep their defaults: times zero, empty text, no frames.
    static std::shared_ptr<My_sub_ok> decode(const KeyedUnarchiver& coder);
    // The same, making frames not read before in the arena.
    static std::shared_ptr<My_sub_ok> decode(const KeyedUnarchiver& coder, my_sub_arena& frames);

    MediaTime in_time;
    MediaTime out_time;
    QString text;
    my_sub_list_t my_sub_list;
};

using My_sub_ok_ptr = std::shared_ptr<My_sub_ok>;
using My_sub_ok_list_t = QList<My_sub_ok_ptr>;
