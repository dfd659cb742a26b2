#include "recognition/My_sub_ok.h"

#include "platform/keyed_archive.h"

KeyedArchiver My_sub_ok::encode() const
{
    KeyedArchiver coder(kClassName);
    coder.encode_time("in_time", in_time);
    coder.encode_time("out_time", out_time);
    coder.encode_string("text", text);
    QList<KeyedArchiver> frames;
    frames.reserve(my_sub_list.size());
    for (const my_sub_ptr& f : my_sub_list)
        frames.append(f->encode());
    coder.encode_objects("my_sub_list", frames);
    return coder;
}

My_sub_ok_ptr My_sub_ok::decode(const KeyedUnarchiver& coder)
{
    my_sub_list_t frames;
    if (const auto list = coder.decode_objects("my_sub_list", my_sub::kClassName)) {
        frames.reserve(list->size());
        for (const KeyedUnarchiver& f : *list)
            frames.append(my_sub::decode(f));
    }
    return std::make_shared<My_sub_ok>(coder.decode_time("in_time"), coder.decode_time("out_time"),
                                       coder.decode_string("text").value_or(QString{}), std::move(frames));
}
