/*
 * Writes one subtitle item into a keyed archive and reads it back. Its frames go through the
 * archive's shared-object coding, and decoding makes any frames not read before in an arena.
 */
#include "recognition/My_sub_ok.h"

#include "platform/keyed_archive.h"

KeyedArchiver My_sub_ok::encode() const
{
    KeyedArchiver coder(kClassName);
    coder.encode_time("in_time", in_time);
    coder.encode_time("out_time", out_time);
    coder.encode_string("text", text);
    // The frames are the job's own frame results: stored once in the archive.
    coder.encode_shared_objects("my_sub_list", my_sub_list);
    return coder;
}

My_sub_ok_ptr My_sub_ok::decode(const KeyedUnarchiver& coder)
{
    // A fresh arena of this call's own: frames made here are not shared with any other decode.
    my_sub_arena arena(16);
    return decode(coder, arena);
}

My_sub_ok_ptr My_sub_ok::decode(const KeyedUnarchiver& coder, my_sub_arena& arena)
{
    my_sub_list_t frames =
        coder.decode_shared_objects<const my_sub>("my_sub_list", my_sub::kClassName, [&](const KeyedUnarchiver& c) {
                 return arena.decode(c);
             }).value_or(my_sub_list_t{});
    return std::make_shared<const My_sub_ok>(coder.decode_time("in_time"), coder.decode_time("out_time"),
                                       coder.decode_string("text").value_or(QString{}), std::move(frames));
}
