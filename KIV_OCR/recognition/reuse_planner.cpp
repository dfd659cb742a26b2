#include "recognition/reuse_planner.h"

ReusePlanner::Step ReusePlanner::plan(bool unchanged)
{
    if (unchanged && held_ < kMaxHeld) {
        ++held_;
        return Step::hold;
    }
    held_ = 0;
    return Step::read;
}

int ReusePlanner::finish()
{
    const int n = held_;
    held_ = 0;
    return n;
}

bool ReusePlanner::copies(const Reading& after) const
{
    // Readings that differ only in white space do not agree either: the merge
    // picks the reading most frames share, spacing included.
    return has_text(last_) && after && *after == *last_;
}

bool ReusePlanner::has_text(const Reading& r)
{
    if (!r)
        return false;
    for (const QString& line : *r)
        if (!line.trimmed().isEmpty())
            return true;
    return false;
}
