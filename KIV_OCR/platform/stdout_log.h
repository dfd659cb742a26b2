// Diagnostic lines on standard output. They carry no behaviour; what the user
// must know is shown in an alert.
#pragma once

class QString;

// Writes the text and a line feed to standard output as UTF-8 and flushes.
void log_line(const QString& text);
