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

// The text of a line without the marks no line opens with (a comma, a stop, a
// closing bracket) at its start, nor those no line ends with (an opening
// bracket or quote) at its end: a speck of the picture beside the glyphs
// read as punctuation. Applied to the reading chosen, so that it weighs
// readings as the model gave them.
QString without_stray_marks(const QString& text);
