// Why an SRT text could not be read as a whole. Only SRT_file_Error is
// produced, and it never leaves the reader: it ends up as the reader's
// outinfo text.
#pragma once

#include <QString>

enum class ParseSubtitleError { Failed, InvalidFormat, SRT_file_Error };

// A readable description of the error, as shown to the user.
QString localized_description(ParseSubtitleError error);
