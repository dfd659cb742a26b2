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
    // The memory a load may take, as it is counted here: a few bytes of file
    // can stand for an object made anew in every job that names it, so each
    // reference, each object made and each table of them is counted at what
    // it costs. With the file itself, its index and the texts read, a load
    // stays below twenty times the file's size; a real project counts about
    // four times its size. A scope is indexed once in a well-formed project.
    explicit Limits(size_t file_size)
        : memory(kMemoryPerByte * uint64_t(file_size) + kMemoryBase), scope_bytes(8 * uint64_t(file_size) + (1u << 20))
    {
    }
    static constexpr uint64_t kMemoryPerByte = 12;
    static constexpr uint64_t kMemoryBase = 8u << 20;
    // A reference handed out: the shared pointer a list keeps, and its index while it is read.
    static constexpr uint64_t kReferenceBytes = 24;
    // An object handed out alone to be made by its reader (a job), whatever
    // it holds besides its lists: a list of tasks can name one job many times.
    static constexpr uint64_t kObjectBytes = 4096;
    // Heap bookkeeping of a made object: the control block and the allocator's share.
    static constexpr uint64_t kMadeObjectOverhead = 32;

    bool take_references(uint64_t k) { return k <= (uint64_t(1) << 58) && take(memory, k * kReferenceBytes); }
    bool take_memory(uint64_t bytes) { return take(memory, bytes); }
    bool take_scope_bytes(uint64_t k) { return take(scope_bytes, k); }

    std::atomic<uint64_t> memory;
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
