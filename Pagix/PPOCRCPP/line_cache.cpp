/*
 * Stores recent readings in a deque ordered by last use and searches it linearly under one mutex.
 * find() moves a hit to the front and counts it; add() inserts at the front and trims the back to
 * capacity.
 */
#include "line_cache.h"

#include <algorithm>

namespace pagix {

bool LineCache::Key::operator==(const Key& o) const
{
    // The cheap width, height and hash tests reject most keys before the full pixel comparison.
    return width == o.width && height == o.height && hash == o.hash && pixels == o.pixels;
}

LineCache::Key LineCache::key_of(const QImage& grey)
{
    Key k;
    k.width = grey.width();
    k.height = grey.height();
    k.pixels.resize(std::size_t(k.width) * std::size_t(k.height));
    for (int y = 0; y < k.height; ++y)
        std::copy_n(grey.constScanLine(y), k.width, k.pixels.begin() + std::ptrdiff_t(y) * k.width);
    // FNV-1a, to tell most different lines apart without comparing them whole.
    std::uint64_t h = 1469598103934665603ull;
    for (const std::uint8_t v : k.pixels)
        h = (h ^ v) * 1099511628211ull;
    k.hash = h ^ (std::uint64_t(k.width) << 32) ^ std::uint64_t(k.height);
    return k;
}

std::optional<std::string> LineCache::find(const Key& key)
{
    std::lock_guard lock(m_);
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
    if (it == entries_.end())
        return std::nullopt;
    Entry e = std::move(*it);
    entries_.erase(it);
    entries_.push_front(std::move(e));
    ++hits_;
    return entries_.front().text;
}

void LineCache::add(Key key, std::string text)
{
    // A zero capacity keeps nothing; capacity_ is const, so this check needs no lock.
    if (capacity_ == 0)
        return;
    std::lock_guard lock(m_);
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
    // A duplicate key is replaced, not kept twice.
    if (it != entries_.end())
        entries_.erase(it);
    entries_.push_front(Entry{std::move(key), std::move(text)});
    while (entries_.size() > capacity_)
        entries_.pop_back();
}

void LineCache::clear()
{
    std::lock_guard lock(m_);
    entries_.clear();
}

std::size_t LineCache::hits() const
{
    std::lock_guard lock(m_);
    return hits_;
}

} // namespace pagix
