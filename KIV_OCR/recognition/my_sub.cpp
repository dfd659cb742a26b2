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
