// One subtitle item between the merging passes: its times, the chosen line
// list and the frames of its group in time order.
#pragma once

#include "platform/media_time.h"
#include "recognition/my_sub.h"

#include <QStringList>

struct merge_candidate {
    MediaTime start_time;
    MediaTime end_time;
    QStringList lines;
    my_sub_list_t frames;
};
