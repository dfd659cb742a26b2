#include "item_key.h"

#include "burnt_subtitles.h"

#include <cstdio>

namespace kivtest {

QList<ItemKey> item_keys(const My_sub_ok_list_t& items)
{
    QList<ItemKey> out;
    out.reserve(items.size());
    for (const My_sub_ok_ptr& i : items)
        out << ItemKey{without_space(i->text), i->in_time, i->out_time};
    return out;
}

void PrintTo(const ItemKey& key, std::ostream* out)
{
    char times[64];
    std::snprintf(times, sizeof times, "[%.3f-%.3f ", key.in.seconds(), key.out.seconds());
    *out << times << key.text.toStdString() << "]";
}

} // namespace kivtest
