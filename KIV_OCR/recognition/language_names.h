// Names of the recognition languages in Chinese, the program's display
// language: the platform codes ("zh-Hans", "en-US", ...) by their language
// (and the Chinese script) and the speech keys ("en", "haw", ...).
#pragma once

#include <QString>

// The Chinese name of a language code; empty when the code names no known language.
QString chinese_language_name(const QString& code);
