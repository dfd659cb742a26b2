// Time texts typed into the subtitle editor's time fields.
#pragma once

#include "platform/media_time.h"

#include <QString>

// hours:minutes:seconds,milliseconds read from the right: the number before
// the comma is seconds, the one before it minutes, then hours; every part may
// be missing and numbers may have a decimal point. So "5" is 5 seconds, "1:2"
// one minute two seconds. Timescale 1000.
MediaTime parse_srt_time(const QString& text);
// False for a text with characters outside "0123456789:,", more than two ":",
// more than one ",", or a ":" after the ",".
bool is_time_text_allowed(const QString& text);
