// What the items of two runs over the same video are compared by when they
// must be the same: the text without white space (a reading of one line varies
// in its spaces from frame to frame), and the in and out times exactly.
#pragma once

#include "recognition/My_sub_ok.h"

#include <QList>
#include <QString>

#include <ostream>

namespace kivtest {

struct ItemKey {
    QString text; // without white space
    MediaTime in;
    MediaTime out;
    friend bool operator==(const ItemKey&, const ItemKey&) = default;
};

QList<ItemKey> item_keys(const My_sub_ok_list_t& items);

// "[in-out text]", the times in seconds to the millisecond (and exactly where
// that rounds them), for a failure message.
void PrintTo(const ItemKey& key, std::ostream* out);

} // namespace kivtest
