// Reading SRT text into cues and adding the cues to a list of items.
#pragma once

#include "recognition/My_sub_ok.h"
#include "recognition/Subtitles.h"
#include "recognition/Title.h"

#include <QList>
#include <QString>

#include <optional>

// The cues of an SRT text, in order. Line breaks are normalised first (CR LF,
// and CR alone, become LF); each
// cue is a number line, a time line "start --> end" and the text up to the
// next blank line or the end. Cues that cannot be read are skipped; a cue
// with an empty text ends at its blank line and is skipped alone, and so is a
// cue whose time is cut from a longer run of digits. Linear in the length of
// the text. Always gives a list.
std::optional<QList<Title>> parse_srt(const QString& text);

// Appends the cues as items (times at timescale 600, texts without a final
// line break, no frames) after the items already in the list. Returns the
// message for the user when there was nothing to add: the reader's outinfo,
// or "获取内容为空". An absent list is made empty only when cues are added.
std::optional<QString> import_titles(My_sub_ok_list_t& list, const Subtitles& subtitles);
std::optional<QString> import_titles(std::optional<My_sub_ok_list_t>& list, const Subtitles& subtitles);
