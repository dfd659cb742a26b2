/*
 * Decides whether a time edit may be applied to an item. in_order accepts equal times and
 * is_untimed detects an item with both times zero. apply returns either the accepted times or a
 * refusal carrying the item's unchanged times.
 */
#include "editor/ItemTimeEdit.h"

#include "recognition/My_sub_ok.h"

bool ItemTimeEdit::in_order(const MediaTime& in, const MediaTime& out)
{
    return !(out < in);
}

bool ItemTimeEdit::is_untimed(const My_sub_ok& item)
{
    return item.in_time == MediaTime::zero() && item.out_time == MediaTime::zero();
}

ItemTimeEdit::Result ItemTimeEdit::apply(const My_sub_ok& item, bool in_time, const MediaTime& t)
{
    if (in_time) {
        if (in_order(t, item.out_time))
            return {Outcome::accepted, t, item.out_time};
        // Example: an untimed item (0, 0) given an in time of 5 s fails in_order but takes this
        // path, giving (5, 5).
        if (is_untimed(item))
            return {Outcome::accepted, t, t};
        return {Outcome::in_after_out, item.in_time, item.out_time};
    }
    if (in_order(item.in_time, t))
        return {Outcome::accepted, item.in_time, t};
    return {Outcome::out_before_in, item.in_time, item.out_time};
}
