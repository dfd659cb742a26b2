// The readings of the last text lines recognised, keyed by their exact grey
// pixels. The recogniser gives the same text for the same pixels, and a
// subtitle standing over a still picture gives the same line crop frame
// after frame, so such a line need not go through the network again.
// Safe to use from several threads at once.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pagix {

class LineCache {
public:
    explicit LineCache(std::size_t capacity = 32) : capacity_(capacity) {}

    // The pixels of a grey line image, row after row, without padding: the key.
    struct Key {
        int width = 0, height = 0;
        std::uint64_t hash = 0;
        std::vector<std::uint8_t> pixels;
        bool operator==(const Key& o) const;
    };
    static Key key_of(const QImage& grey);

    // The text read from exactly these pixels, if it is still kept.
    std::optional<std::string> find(const Key& key);
    // Keeps a reading, dropping the one used least recently when full.
    void add(Key key, std::string text);

    std::size_t hits() const;
    // Drops every kept reading.
    void clear();

private:
    struct Entry {
        Key key;
        std::string text;
    };
    const std::size_t capacity_;
    mutable std::mutex m_;
    std::deque<Entry> entries_; // most recently used first
    std::size_t hits_ = 0;
};

} // namespace pagix
