// The result of recognising one video frame: its time and the lines read in it.
// Immutable once made; shared between a job's frame list and the items built
// from it.
#pragma once

#include "platform/media_time.h"

class KeyedArchiver;
class KeyedUnarchiver;

#include <QList>
#include <QStringList>

#include <memory>
#include <vector>

class my_sub {
public:
    my_sub(MediaTime time, QStringList text_list) : time(time), text_list(std::move(text_list)) {}

    static constexpr const char* kClassName = "KIV_OCR.my_sub";
    KeyedArchiver encode() const;
    // Missing or mistyped keys keep their defaults: time zero, no lines.
    static std::shared_ptr<const my_sub> decode(const KeyedUnarchiver& coder);

    const MediaTime time;
    const QStringList text_list;
};

using my_sub_ptr = std::shared_ptr<const my_sub>;
using my_sub_list_t = QList<my_sub_ptr>;

// Makes many frame results in few allocations: frames are placed in blocks,
// and each pointer shares its block's ownership, so a frame stays valid as
// long as any pointer to it (the block goes when its last frame does). For
// reading a job's thousands of frames at once.
class my_sub_arena {
public:
    explicit my_sub_arena(size_t block_size = 1024) : block_size_(block_size ? block_size : 1) {}
    // Room for n frames in one block (up to two million). A large block is
    // memory of its own in huge pages where the system has them: faulting in
    // fresh memory page by page is most of the cost of reading a big project.
    void reserve(size_t n);
    my_sub_ptr make(MediaTime time, QStringList text_list);
    // As my_sub::decode, into the arena.
    my_sub_ptr decode(const KeyedUnarchiver& coder);

private:
    struct Block {
        struct Mapped {};
        explicit Block(size_t n);    // on the heap
        Block(size_t n, Mapped);     // a mapping of its own; no frames when there is no room
        ~Block();
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;
        bool full() const { return size == capacity; }
        my_sub* frames = nullptr;
        size_t size = 0;
        size_t capacity = 0;
        size_t mapped = 0; // bytes of its own mapping, 0 when on the heap
    };
    size_t block_size_;
    std::shared_ptr<Block> block_;
};
