#include "editor/ItemListDiff.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace {
// Positions (into `seq`) of a longest strictly increasing subsequence of seq.
std::vector<int> longest_increasing(const std::vector<int>& seq)
{
    std::vector<int> tails;            // positions of the smallest tail of each length
    std::vector<int> prev(seq.size(), -1);
    for (int i = 0; i < int(seq.size()); ++i) {
        const auto it = std::lower_bound(tails.begin(), tails.end(), seq[i],
                                         [&seq](int pos, int value) { return seq[pos] < value; });
        if (it != tails.begin())
            prev[i] = *(it - 1);
        if (it == tails.end())
            tails.push_back(i);
        else
            *it = i;
    }
    std::vector<int> out(tails.size());
    for (int k = int(tails.size()) - 1, i = tails.empty() ? -1 : tails.back(); k >= 0; --k, i = prev[i])
        out[k] = i;
    return out;
}
} // namespace

QList<ItemListDiff::Step> ItemListDiff::between(const My_sub_ok_list_t& before, const My_sub_ok_list_t& after)
{
    const int nb = int(before.size()), na = int(after.size());
    int prefix = 0;
    while (prefix < nb && prefix < na && before[prefix] == after[prefix])
        ++prefix;
    int suffix = 0;
    while (suffix < nb - prefix && suffix < na - prefix && before[nb - 1 - suffix] == after[na - 1 - suffix])
        ++suffix;

    // Items of the middle part kept in both, matched by identity (the first
    // occurrence of an item in `after`; a repeated one counts as new).
    QHash<const My_sub_ok*, int> in_after;
    for (int a = na - suffix - 1; a >= prefix; --a)
        in_after.insert(after[a].get(), a); // the first occurrence is written last
    std::vector<int> b_pos, a_pos;
    for (int b = prefix; b < nb - suffix; ++b) {
        const auto it = in_after.constFind(before[b].get());
        if (it != in_after.constEnd()) {
            b_pos.push_back(b);
            a_pos.push_back(*it);
        }
    }
    std::vector<std::pair<int, int>> kept; // (before, after) positions kept in place
    for (int k : longest_increasing(a_pos))
        kept.emplace_back(b_pos[k], a_pos[k]);
    kept.emplace_back(nb - suffix, na - suffix); // the end of the middle part

    QList<Step> steps;
    int b0 = prefix, a0 = prefix;
    for (const auto& [b1, a1] : kept) {
        const int removed = b1 - b0, inserted = a1 - a0;
        if (removed > 0 && removed == inserted) {
            steps.append({Step::Kind::change, a0, removed});
        } else {
            if (removed > 0)
                steps.append({Step::Kind::remove, a0, removed});
            if (inserted > 0)
                steps.append({Step::Kind::insert, a0, inserted});
        }
        b0 = b1 + 1;
        a0 = a1 + 1;
    }
    return steps;
}
