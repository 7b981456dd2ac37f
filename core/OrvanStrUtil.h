// OrvanUtil, string and path helpers: fields of delimited text, joining connection-string parts,
// file-name prefixes, character replacement, trimming fetched 8-bit slots and filling entry points.
#pragma once

#include <string_view>

#include "platform/rtl/Strings.h"

namespace orvan {

// Field Index (from 1) of Text split at Delimiter; empty when Index is below 1 or past the last
// field. Consecutive delimiters give empty fields; a trailing delimiter gives an empty last field.
String OrvanExtractField(const String& Text, char Delimiter, int Index);

// Appends Separator when Text is not empty, then Part.
void OrvanConcateField(String& Text, const String& Separator, const String& Part);
// Appends Separator only when Text and Part are both non-empty, then Part: an empty Part changes nothing.
void OrvanConcateEmptyField(String& Text, const String& Separator, const String& Part);

// True when Text starts with '/' or '\', or with "." or ".." followed by one of them.
bool OrvanIsPath(const String& Text);
// The file name without directory and extension, for Windows-style and POSIX names alike; a text
// with neither a drive nor a leading path keeps the separators inside it.
String OrvanExtractFilePrefix(const String& Text);

// Text with every character that occurs in Chars replaced by Replacement.
String OrvanReplaceChar(std::string_view Chars, const String& Replacement, const String& Text);

// In place: cuts trailing characters of code 32 or less off a null-terminated 8-bit string and
// answers the same pointer (nullptr stays nullptr).
char* OrvanTrimTrailBlanks(char* S);

// Stores Found in Proc when it is not null, otherwise Default. Used to fill the client library's
// typed entry points from the loader's untyped addresses.
template <class F> void OrvanAssignProcAddress(F& Proc, void* Found, F Default) {
    Proc = Found ? reinterpret_cast<F>(Found) : Default;
}

} // namespace orvan
