/*
 * Saves and restores frame results by key, and builds them either one at a time or in an arena's
 * blocks. The arena places frames into its current block with placement new. It hands out pointers
 * that share the block's ownership, so a block that reserve or make replaces lives on while any of
 * its frames is still pointed to.
 */
#include "recognition/my_sub.h"

#include "platform/keyed_archive.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

KeyedArchiver my_sub::encode() const
{
    KeyedArchiver coder(kClassName);
    coder.encode_time("time", time);
    coder.encode_strings("text_list", text_list);
    return coder;
}

my_sub_ptr my_sub::decode(const KeyedUnarchiver& coder)
{
    // A missing text list becomes an empty list.
    return std::make_shared<const my_sub>(coder.decode_time("time"), coder.decode_strings("text_list").value_or(QStringList{}));
}

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kMappedBlock = size_t(1) << 20; // reserved blocks from this size on get a mapping of their own
constexpr size_t kMaxReserve = size_t(1) << 21;   // frames
} // namespace

my_sub_arena::Block::Block(size_t n) : capacity(n)
{
    frames = static_cast<my_sub*>(::operator new(n * sizeof(my_sub), std::align_val_t(alignof(my_sub))));
}

my_sub_arena::Block::Block(size_t n, Mapped) : capacity(n)
{
    // The size is rounded up to whole huge pages: 3 MiB of frames maps 4 MiB.
    const size_t length = (n * sizeof(my_sub) + kHugePage - 1) / kHugePage * kHugePage;
    // Aligned to a huge page, so that the whole block can be made of them.
    void* p = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        // Capacity 0 with null frames tells reserve that the block is unusable.
        capacity = 0;
        return;
    }
    // The start is rounded up to the next 2 MiB boundary, and the unused head and tail of the
    // mapping are unmapped.
    const uintptr_t start = (uintptr_t(p) + kHugePage - 1) & ~(uintptr_t(kHugePage) - 1);
    if (start > uintptr_t(p))
        munmap(p, start - uintptr_t(p));
    const uintptr_t end = start + length;
    if (uintptr_t(p) + length + kHugePage > end)
        munmap(reinterpret_cast<void*>(end), uintptr_t(p) + length + kHugePage - end);
    madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
    frames = reinterpret_cast<my_sub*>(start);
    mapped = length;
}

my_sub_arena::Block::~Block()
{
    // Only the first size frames were constructed, so only those are destroyed.
    for (size_t i = 0; i < size; ++i)
        frames[i].~my_sub();
    if (mapped)
        munmap(frames, mapped);
    else if (frames)
        ::operator delete(frames, std::align_val_t(alignof(my_sub)));
}

void my_sub_arena::reserve(size_t n)
{
    // The room is only address space until frames are made in it; a count
    // read from a file is capped all the same.
    n = std::min(n, kMaxReserve);
    // Nothing is done when the current block still has room for n more frames.
    if (n <= (block_ ? block_->capacity - block_->size : 0))
        return;
    // Blocks below 1 MiB stay on the heap.
    if (n * sizeof(my_sub) < kMappedBlock) {
        block_ = std::make_shared<Block>(n);
        return;
    }
    auto block = std::make_shared<Block>(n, Block::Mapped{});
    // If the mapping failed, the old block is kept, and make goes on with blocks of block_size_.
    if (block->frames)
        block_ = std::move(block);
}

my_sub_ptr my_sub_arena::make(MediaTime time, QStringList text_list)
{
    // A full block is followed by one of the arena's default size, not the reserved size.
    if (!block_ || block_->full())
        block_ = std::make_shared<Block>(block_size_);
    my_sub* frame = new (block_->frames + block_->size) my_sub(time, std::move(text_list));
    ++block_->size;
    // Aliasing pointer: it points at the frame but owns the block.
    return my_sub_ptr(block_, frame);
}

my_sub_ptr my_sub_arena::decode(const KeyedUnarchiver& coder)
{
    return make(coder.decode_time("time"), coder.decode_strings("text_list").value_or(QStringList{}));
}
