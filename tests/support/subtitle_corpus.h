// Subtitle lines for the text recognition tests and benchmark.
#pragma once

#include <QStringList>

namespace kivtest {

// Forty Chinese lines of 7 to 13 characters, some ending in full-width punctuation and some with
// none. Being inline in a header, every test that includes it gets the same list, and the list is
// built anew on each call.
inline QStringList chinese_subtitle_lines()
{
    // Each literal is decoded explicitly with fromUtf8, so the characters come out right as long
    // as the source file is saved as UTF-8.
    return {
        QString::fromUtf8("你今天晚上还回来吃饭吗？"),
        QString::fromUtf8("我们明天早上八点在车站见面"),
        QString::fromUtf8("这件事情我已经考虑很久了"),
        QString::fromUtf8("别担心，一切都会好起来的"),
        QString::fromUtf8("他说他再也不会离开这里了"),
        QString::fromUtf8("快点！火车马上就要开了"),
        QString::fromUtf8("你知道她为什么哭吗"),
        QString::fromUtf8("我从来没有见过这么美的地方"),
        QString::fromUtf8("对不起，我来晚了"),
        QString::fromUtf8("谢谢你一直陪在我身边"),
        QString::fromUtf8("这个城市的夜晚总是很安静"),
        QString::fromUtf8("我们必须在天黑之前找到他"),
        QString::fromUtf8("请把门关上，外面很冷"),
        QString::fromUtf8("他们已经等了整整三个小时"),
        QString::fromUtf8("我想和你谈谈关于未来的计划"),
        QString::fromUtf8("你确定这样做是对的吗？"),
        QString::fromUtf8("妈妈，我回来了"),
        QString::fromUtf8("这本书是我爷爷留给我的"),
        QString::fromUtf8("时间不多了，我们走吧"),
        QString::fromUtf8("我一直相信你会回来的"),
        QString::fromUtf8("医生说他需要好好休息"),
        QString::fromUtf8("今年冬天好像特别冷"),
        QString::fromUtf8("你能帮我一个忙吗"),
        QString::fromUtf8("所有的人都在找你"),
        QString::fromUtf8("我们的船明天中午出发"),
        QString::fromUtf8("不要相信任何人说的话"),
        QString::fromUtf8("老师让我们明天交作业"),
        QString::fromUtf8("他的手机一直打不通"),
        QString::fromUtf8("这是我第一次来北京"),
        QString::fromUtf8("你觉得这个主意怎么样？"),
        QString::fromUtf8("外面下着大雨，路很滑"),
        QString::fromUtf8("我会永远记住这一天"),
        QString::fromUtf8("把钥匙放在桌子上就行"),
        QString::fromUtf8("爸爸在厨房里做晚饭"),
        QString::fromUtf8("我们还有很长的路要走"),
        QString::fromUtf8("她笑着说没关系"),
        QString::fromUtf8("警察马上就到了"),
        QString::fromUtf8("你为什么不早点告诉我"),
        QString::fromUtf8("这里的风景真漂亮"),
        QString::fromUtf8("明年春天我们再见吧"),
    };
}

// Thirty English lines, from three words up to 48 characters, with apostrophes, commas, question
// and exclamation marks. The list is returned by value, so callers may change their copy.
inline QStringList english_subtitle_lines()
{
    // The literals are plain ASCII, so turning them into QStrings straight in the initializer list
    // needs no explicit decoding.
    return {
        "Are you coming home for dinner tonight?",
        "We will meet at the station at eight.",
        "I have been thinking about this for a long time.",
        "Don't worry, everything will be fine.",
        "He said he would never leave this place.",
        "Hurry up! The train is about to leave.",
        "Do you know why she was crying?",
        "I have never seen such a beautiful place.",
        "Sorry, I'm late.",
        "Thank you for staying by my side.",
        "The nights in this city are always quiet.",
        "We have to find him before dark.",
        "Please close the door, it's cold outside.",
        "They have been waiting for three hours.",
        "I want to talk to you about our plans.",
        "Are you sure this is the right thing to do?",
        "Mom, I'm home.",
        "My grandfather left this book to me.",
        "There is no time left, let's go.",
        "I always believed you would come back.",
        "The doctor says he needs some rest.",
        "This winter seems to be especially cold.",
        "Can you do me a favor?",
        "Everyone is looking for you.",
        "Our ship leaves tomorrow at noon.",
        "Don't trust anything anyone tells you.",
        "The police will be here any minute.",
        "Why didn't you tell me earlier?",
        "The view here is really beautiful.",
        "See you again next spring.",
    };
}

} // namespace kivtest
