// One cue read from an SRT file.
#pragma once

#include <QStringList>

#include <cstdint>
#include <optional>

struct Title {
    Title(std::optional<QStringList> texts, std::optional<double> start, std::optional<double> end,
          std::optional<int64_t> index)
        : texts(std::move(texts)), start(start), end(end), index(index)
    {
    }

    std::optional<QStringList> texts; // one entry: the cue's lines joined by LF, no final line break
    std::optional<double> start;      // seconds
    std::optional<double> end;        // seconds
    std::optional<int64_t> index;     // the cue number as written; -1 when it does not fit
};
