/*
 * Looks up a code's Chinese name in two fixed tables: whole script codes first, then the part
 * before the first hyphen against the language list.
 */
#include "recognition/language_names.h"

#include <QStringList>

namespace {

// One code and its Chinese name, both as UTF-8 string literals.
struct Name {
    const char* code;
    const char* chinese;
};

// The scripts of Chinese first; then every language by its own code.
constexpr Name kScripts[] = {{"zh-Hans", "中文（简体）"}, {"zh-Hant", "中文（繁体）"}};

// The keys are mostly two letters, with a few longer ones such as "haw". Lookup is a linear scan,
// so only the first matching entry counts.
constexpr Name kLanguages[] = {
    {"en", "英语"},       {"zh", "中文"},         {"de", "德语"},         {"es", "西班牙语"},     {"ru", "俄语"},
    {"ko", "韩语"},       {"fr", "法语"},         {"ja", "日语"},         {"pt", "葡萄牙语"},     {"tr", "土耳其语"},
    {"pl", "波兰语"},     {"ca", "加泰罗尼亚语"}, {"nl", "荷兰语"},       {"ar", "阿拉伯语"},     {"sv", "瑞典语"},
    {"it", "意大利语"},   {"id", "印度尼西亚语"}, {"hi", "印地语"},       {"fi", "芬兰语"},       {"vi", "越南语"},
    {"he", "希伯来语"},   {"uk", "乌克兰语"},     {"el", "希腊语"},       {"ms", "马来语"},       {"cs", "捷克语"},
    {"ro", "罗马尼亚语"}, {"da", "丹麦语"},       {"hu", "匈牙利语"},     {"ta", "泰米尔语"},     {"no", "挪威语"},
    {"th", "泰语"},       {"ur", "乌尔都语"},     {"hr", "克罗地亚语"},   {"bg", "保加利亚语"},   {"lt", "立陶宛语"},
    {"la", "拉丁语"},     {"mi", "毛利语"},       {"ml", "马拉雅拉姆语"}, {"cy", "威尔士语"},     {"sk", "斯洛伐克语"},
    {"te", "泰卢固语"},   {"fa", "波斯语"},       {"lv", "拉脱维亚语"},   {"bn", "孟加拉语"},     {"sr", "塞尔维亚语"},
    {"az", "阿塞拜疆语"}, {"sl", "斯洛文尼亚语"}, {"kn", "卡纳达语"},     {"et", "爱沙尼亚语"},   {"mk", "马其顿语"},
    {"br", "布列塔尼语"}, {"eu", "巴斯克语"},     {"is", "冰岛语"},       {"hy", "亚美尼亚语"},   {"ne", "尼泊尔语"},
    {"mn", "蒙古语"},     {"bs", "波斯尼亚语"},   {"kk", "哈萨克语"},     {"sq", "阿尔巴尼亚语"}, {"sw", "斯瓦希里语"},
    {"gl", "加利西亚语"}, {"mr", "马拉地语"},     {"pa", "旁遮普语"},     {"si", "僧伽罗语"},     {"km", "高棉语"},
    {"sn", "绍纳语"},     {"yo", "约鲁巴语"},     {"so", "索马里语"},     {"af", "南非荷兰语"},   {"oc", "奥克语"},
    {"ka", "格鲁吉亚语"}, {"be", "白俄罗斯语"},   {"tg", "塔吉克语"},     {"sd", "信德语"},       {"gu", "古吉拉特语"},
    {"am", "阿姆哈拉语"}, {"yi", "意第绪语"},     {"lo", "老挝语"},       {"uz", "乌兹别克语"},   {"fo", "法罗语"},
    {"ht", "海地克里奥尔语"}, {"ps", "普什图语"}, {"tk", "土库曼语"},     {"nn", "新挪威语"},     {"mt", "马耳他语"},
    {"sa", "梵语"},       {"lb", "卢森堡语"},     {"my", "缅甸语"},       {"bo", "藏语"},         {"tl", "他加禄语"},
    {"mg", "马达加斯加语"}, {"as", "阿萨姆语"},   {"tt", "鞑靼语"},       {"haw", "夏威夷语"},    {"ln", "林加拉语"},
    {"ha", "豪萨语"},     {"ba", "巴什基尔语"},   {"jw", "爪哇语"},       {"su", "巽他语"},
};

} // namespace

QString chinese_language_name(const QString& code)
{
    // Scripts match only the whole code. "zh-Hans" gets its script name, but "zh-Hans-CN" falls
    // through: its section before the first hyphen is "zh", which gives the plain name for
    // Chinese.
    for (const Name& n : kScripts)
        if (code == QLatin1String(n.code))
            return QString::fromUtf8(n.chinese);
    // A platform code names its language before the first "-" ("en-US", "pt-BR").
    const QString language = code.section(QLatin1Char('-'), 0, 0);
    // The match is case sensitive. "EN-us" yields "EN", which no entry holds, so the result is
    // empty.
    for (const Name& n : kLanguages)
        if (language == QLatin1String(n.code))
            return QString::fromUtf8(n.chinese);
    // An empty code gives an empty section, which matches no entry and ends here.
    return {};
}
