/*
 * Turns recognised items into keys of space-free text and exact in and out times, and prints a key
 * in gtest failure messages.
 */
#include "item_key.h"

#include "burnt_subtitles.h"

#include <cstdio>
#include <string>

namespace kivtest {

QList<ItemKey> item_keys(const My_sub_ok_list_t& items)
{
    QList<ItemKey> out;
    out.reserve(items.size());
    for (const My_sub_ok_ptr& i : items)
        out << ItemKey{without_space(i->text), i->in_time, i->out_time};
    return out;
}

namespace {

// Seconds to the millisecond, followed by the exact time where that rounds it.
std::string time_text(const MediaTime& t)
{
    char text[96];
    int n = std::snprintf(text, sizeof text, "%.3f", t.seconds());
    // The exact fraction is added only for a numeric time that is not a whole number of
    // milliseconds. For value 1001 at timescale 30000, 1001000 % 30000 is 11000, so "
    // (1001/30000)" follows the seconds.
    if (t.is_numeric() && (t.value * 1000) % t.timescale != 0)
        n += std::snprintf(text + n, sizeof text - std::size_t(n), " (%lld/%d)", static_cast<long long>(t.value),
                           static_cast<int>(t.timescale));
    return text;
}

} // namespace

void PrintTo(const ItemKey& key, std::ostream* out)
{
    *out << "[" << time_text(key.in) << "-" << time_text(key.out) << " " << key.text.toStdString() << "]";
}

} // namespace kivtest
