// OrvanUtil, string and path helpers: fields of delimited text, joining connection-string parts,
// file-name prefixes, character replacement, trimming fetched 8-bit slots and filling entry points.
#pragma once

#include <string_view>

#include "platform/rtl/Export.h"
#include "platform/rtl/Strings.h"

namespace orvan {

// Field Index (from 1) of Text split at Delimiter; empty when Index is below 1 or past the last
// field. Consecutive delimiters give empty fields; a trailing delimiter gives an empty last field.
ORVAN_API String OrvanExtractField(const String& Text, char Delimiter, int Index);

// Appends Separator when Text is not empty, then Part.
ORVAN_API void OrvanConcateField(String& Text, const String& Separator, const String& Part);
// Appends Separator only when Text and Part are both non-empty, then Part: an empty Part changes nothing.
ORVAN_API void OrvanConcateEmptyField(String& Text, const String& Separator, const String& Part);

// True when Text starts with '/' or '\', or with "." or ".." followed by one of them.
ORVAN_API bool OrvanIsPath(const String& Text);
// The file name without directory and extension, for Windows-style and POSIX names alike; a text
// with neither a drive nor a leading path keeps the separators inside it.
ORVAN_API String OrvanExtractFilePrefix(const String& Text);

// Text with every character that occurs in Chars replaced by Replacement.
ORVAN_API String OrvanReplaceChar(std::string_view Chars, const String& Replacement, const String& Text);

// In place: cuts trailing characters of code 32 or less off a null-terminated 8-bit string and
// answers the same pointer (nullptr stays nullptr).
ORVAN_API char* OrvanTrimTrailBlanks(char* S);

// Stores Found in Proc when it is not null, otherwise Default. Used to fill the client library's
// typed entry points from the loader's untyped addresses.
template <class F> void OrvanAssignProcAddress(F& Proc, void* Found, F Default) {
    Proc = Found ? reinterpret_cast<F>(Found) : Default;
}

} // namespace orvan
