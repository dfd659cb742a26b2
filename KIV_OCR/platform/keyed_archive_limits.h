// What one load of an archive may do, so that reading a crafted file takes
// time and memory in proportion to its size.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace keyed_archive::detail {

// Shared by the archive and every scope read from it, however often a scope
// is opened. Going past either refuses the rest of the load.
struct Limits {
    // A well-formed project hands out a few references per object, and an
    // object takes ten bytes or more; a scope is indexed once.
    explicit Limits(size_t file_size)
        : refs(2 * uint64_t(file_size) + (1u << 16)), scope_bytes(8 * uint64_t(file_size) + (1u << 20))
    {
    }
    bool take_refs(uint64_t k) { return take(refs, k); }
    bool take_scope_bytes(uint64_t k) { return take(scope_bytes, k); }

    std::atomic<uint64_t> refs;
    std::atomic<uint64_t> scope_bytes;
    std::atomic<bool> exceeded{false};

private:
    bool take(std::atomic<uint64_t>& left, uint64_t k)
    {
        if (exceeded.load(std::memory_order_relaxed))
            return false;
        uint64_t now = left.load();
        do {
            if (now < k) {
                exceeded.store(true);
                return false;
            }
        } while (!left.compare_exchange_weak(now, now - k));
        return true;
    }
};

} // namespace keyed_archive::detail
