// OrvanUtil, string and path helpers.
#include "core/OrvanStrUtil.h"

#include <cstring>

#include "platform/rtl/FileNames.h"

namespace orvan {

String OrvanExtractField(const String& Text, char Delimiter, int Index) {
    // Fields count from 1, so zero and negative indexes leave before the scan starts.
    if (Index < 1) return {};
    std::size_t Start = 0;
    for (int I = 1;; ++I) {
        const std::size_t End = Text.find(Delimiter, Start);
        // For "a;b;" and Index 3, Start is 4, the text's length, where substr still is valid and
        // gives the empty last field.
        if (I == Index) return Text.substr(Start, End == String::npos ? String::npos : End - Start);
        if (End == String::npos) return {};
        Start = End + 1;
    }
}

void OrvanConcateField(String& Text, const String& Separator, const String& Part) {
    // An empty Part still gets its separator here, so "a" becomes "a;" with ";".
    if (!Text.empty()) Text += Separator;
    Text += Part;
}

void OrvanConcateEmptyField(String& Text, const String& Separator, const String& Part) {
    if (!Text.empty() && !Part.empty()) Text += Separator;
    Text += Part;
}

namespace {
bool IsSlash(char C) {
    return C == '/' || C == '\\';
}
} // namespace

bool OrvanIsPath(const String& Text) {
    if (!Text.empty() && IsSlash(Text[0])) return true;
    if (Text.size() >= 2 && Text[0] == '.' && IsSlash(Text[1])) return true;
    return Text.size() >= 3 && Text[0] == '.' && Text[1] == '.' && IsSlash(Text[2]);
}

String OrvanExtractFilePrefix(const String& Text) {
    String Name;
    // The drive is tested first because OrvanIsPath looks only at leading slashes and dots and
    // would miss "C:\data\a.db".
    if (!ExtractFileDrive(Text).empty())
        Name = ExtractFileName(Text);
    else if (OrvanIsPath(Text))
        Name = ExtractFilePath(Text).empty() ? Text : ExtractFileName(Text);
    else
        Name = Text;
    return ChangeFileExt(Name, "");
}

String OrvanReplaceChar(std::string_view Chars, const String& Replacement, const String& Text) {
    String Out;
    Out.reserve(Text.size());
    // Replacements go to Out and are not scanned again, so doubling a quote turns "a'b" into
    // "a''b" and stops there.
    for (char C : Text) {
        if (Chars.find(C) != std::string_view::npos)
            Out += Replacement;
        else
            Out += C;
    }
    return Out;
}

char* OrvanTrimTrailBlanks(char* S) {
    if (!S) return S;
    const std::size_t Original = std::strlen(S);
    std::size_t Len = Original;
    // Without the cast, bytes from 128 up would be negative where char is signed and be cut as
    // blanks.
    while (Len > 0 && static_cast<unsigned char>(S[Len - 1]) <= 32)
        --Len;
    // Text with nothing to trim is never written to.
    if (Len < Original) S[Len] = '\0';
    return S;
}

} // namespace orvan
