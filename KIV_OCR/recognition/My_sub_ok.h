// One subtitle item: in and out time, its text as written to subtitle files,
// and the frame results it was merged from (none for speech or hand-made items).
// Immutable once made: an edit puts a new item in the list, so a list copied
// for saving never changes while it is encoded on another thread.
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
    static std::shared_ptr<const My_sub_ok> decode(const KeyedUnarchiver& coder);
    // The same, making frames not read before in the arena.
    static std::shared_ptr<const My_sub_ok> decode(const KeyedUnarchiver& coder, my_sub_arena& frames);

    const MediaTime in_time;
    const MediaTime out_time;
    const QString text;
    const my_sub_list_t my_sub_list;
};

using My_sub_ok_ptr = std::shared_ptr<const My_sub_ok>;
using My_sub_ok_list_t = QList<My_sub_ok_ptr>;
