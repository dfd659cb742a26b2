// The text of a line as Tesseract's models give it, tidied into the form a
// reader expects.
#pragma once

#include <QString>

// Chinese, Japanese and Korean characters and their punctuation.
bool is_cjk(uint c);
// Han ideographs alone.
bool is_han(uint c);

// No spaces between CJK characters (the models put one between every glyph),
// ASCII punctuation next to Han characters in its full-width form, and in Latin
// text the bar read for a capital I and the capital read for the small i of a
// short word given back as the letter meant.
QString tidy_line(const QString& raw);
