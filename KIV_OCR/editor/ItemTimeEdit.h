// Whether a new in or out time may be given to a subtitle item, and the times
// it then has. An item never ends before it begins: an in time after the out
// time, or an out time before the in time, is refused. A new item (both times
// zero) takes any in time, its out time moving along, so that it can be timed
// from its start.
#pragma once

#include "platform/media_time.h"

#include <QString>

class My_sub_ok;

class ItemTimeEdit {
public:
    enum class Outcome { accepted, in_after_out, out_before_in };
    struct Result {
        Outcome outcome;
        MediaTime in_time;  // the item's times when accepted
        MediaTime out_time;
    };
    static Result apply(const My_sub_ok& item, bool in_time, const MediaTime& t);
    // Whether `in` and `out` are an order an item may have.
    static bool in_order(const MediaTime& in, const MediaTime& out);
    // Whether the item was never timed (both times zero).
    static bool is_untimed(const My_sub_ok& item);
};
