// The result of recognising one video frame: its time and the lines read in it.
// Immutable once made; shared between a job's frame list and the items built
// from it.
#pragma once

#include "platform/media_time.h"

class KeyedArchiver;
class KeyedUnarchiver;

#include <QList>
#include <QStringList>

#include <memory>

class my_sub {
public:
    my_sub(MediaTime time, QStringList text_list) : time(time), text_list(std::move(text_list)) {}

    static constexpr const char* kClassName = "KIV_OCR.my_sub";
    KeyedArchiver encode() const;
    // Missing or mistyped keys keep their defaults: time zero, no lines.
    static std::shared_ptr<const my_sub> decode(const KeyedUnarchiver& coder);

    const MediaTime time;
    const QStringList text_list;
};

using my_sub_ptr = std::shared_ptr<const my_sub>;
using my_sub_list_t = QList<my_sub_ptr>;
