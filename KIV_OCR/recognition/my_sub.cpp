#include "recognition/my_sub.h"

#include "platform/keyed_archive.h"

KeyedArchiver my_sub::encode() const
{
    KeyedArchiver coder(kClassName);
    coder.encode_time("time", time);
    coder.encode_strings("text_list", text_list);
    return coder;
}

my_sub_ptr my_sub::decode(const KeyedUnarchiver& coder)
{
    return std::make_shared<const my_sub>(coder.decode_time("time"), coder.decode_strings("text_list").value_or(QStringList{}));
}

my_sub_ptr my_sub_arena::make(MediaTime time, QStringList text_list)
{
    if (!block_ || block_->frames.size() == block_->frames.capacity())
        block_ = std::make_shared<Block>(block_size_);
    // Within its capacity the vector never moves its frames.
    const my_sub& frame = block_->frames.emplace_back(time, std::move(text_list));
    return my_sub_ptr(block_, &frame);
}

my_sub_ptr my_sub_arena::decode(const KeyedUnarchiver& coder)
{
    return make(coder.decode_time("time"), coder.decode_strings("text_list").value_or(QStringList{}));
}
