// Code-page conversion through iconv. Every conversion goes through UTF-8, so one decoder and one encoder
// cover any pair of pages; unconvertible characters become '?' instead of failing the call.
#include "platform/rtl/CodePages.h"

#include <atomic>
#include <cerrno>
#include <iconv.h>

#include "platform/rtl/Exceptions.h"

namespace orvan {

namespace {

// Converts text between code pages in two steps, ToUtf8 and then FromUtf8, either of which is
// skipped when its side is UTF-8 already. Both steps open an iconv descriptor for the call and
// hand it to Run, which does the conversion and puts in substitutes. The ANSI and OEM pages are
// process-wide atomics that the named helpers read on each call, so a change affects later
// conversions in every thread. An unsupported page raises EConvertError, while bad characters do
// not.
std::atomic<unsigned> GAnsiCodePage{CP_UTF8};
std::atomic<unsigned> GOemCodePage{437};

String IconvName(unsigned CodePage) {
    switch (CodePage) {
    case CP_UTF8:
        return "UTF-8";
    case CP_UTF16LE:
        return "UTF-16LE";
    case 1201:
        return "UTF-16BE";
    case CP_ASCII:
        return "ASCII";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 54936:
        return "GB18030";
    case 51932:
        return "EUC-JP";
    case 51949:
        return "EUC-KR";
    default:
        break;
    }
    // The ISO pages are numbered in sequence: 28592 - 28590 = 2 gives "ISO-8859-2". Other numbers
    // get the CP prefix, as 1252 gives "CP1252", and a name iconv does not know shows up later as
    // an invalid descriptor.
    if (CodePage >= 28591 && CodePage <= 28605) return "ISO-8859-" + std::to_string(CodePage - 28590);
    return "CP" + std::to_string(CodePage);
}

// One iconv descriptor for the duration of a call; iconv state is not shareable between threads.
class TIconv {
public:
    TIconv(const String& To, const String& From) : FCd(iconv_open(To.c_str(), From.c_str())) {}
    ~TIconv() {
        if (Valid()) iconv_close(FCd);
    }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;
    // iconv_open reports failure as -1, not null, and such a descriptor must reach neither iconv
    // nor iconv_close.
    bool Valid() const { return FCd != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return FCd; }

private:
    iconv_t FCd;
};

// Runs a conversion; on an input sequence the target cannot take (or a malformed one) appends
// Substitute and skips SkipLen(input) bytes.
template <class SkipFn>
std::string Run(const TIconv& Cd, std::string_view In, const std::string& Substitute, SkipFn SkipLen) {
    std::string Out;
    Out.reserve(In.size() + 16);
    char* InPtr = const_cast<char*>(In.data());
    std::size_t InLeft = In.size();
    char Buf[4096];
    iconv(Cd.Get(), nullptr, nullptr, nullptr, nullptr);
    while (InLeft > 0) {
        char* OutPtr = Buf;
        std::size_t OutLeft = sizeof Buf;
        const std::size_t R = iconv(Cd.Get(), &InPtr, &InLeft, &OutPtr, &OutLeft);
        // Output is kept before the result is examined, because iconv may have converted part of
        // the input and moved InPtr before it stopped.
        Out.append(Buf, static_cast<std::size_t>(OutPtr - Buf));
        if (R != static_cast<std::size_t>(-1)) continue;
        // Only the buffer was full; the next round goes on from InPtr with an empty one.
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (truncated input at the end): substitute and go on after the sequence.
        Out += Substitute;
        // Skipping at least one byte guarantees that the loop ends, and the upper bound keeps
        // InLeft from wrapping when a sequence is cut off.
        const std::size_t Skip = std::min(InLeft, std::max<std::size_t>(1, SkipLen(InPtr, InLeft)));
        InPtr += Skip;
        InLeft -= Skip;
        iconv(Cd.Get(), nullptr, nullptr, nullptr, nullptr);
    }
    char* OutPtr = Buf;
    std::size_t OutLeft = sizeof Buf;
    // A call without input flushes what a stateful encoding still owes, such as the return to its
    // initial shift state.
    iconv(Cd.Get(), nullptr, nullptr, &OutPtr, &OutLeft);
    Out.append(Buf, static_cast<std::size_t>(OutPtr - Buf));
    return Out;
}

// Length of the character at P, so that one unconvertible character yields one substitute. E2 82
// AC gives 3; E2 82 at the end of the text, or E2 followed by a plain letter, gives 1, so that no
// valid byte is skipped along with a broken one.
std::size_t Utf8SequenceLength(const char* P, std::size_t Left) {
    const auto B = static_cast<unsigned char>(*P);
    std::size_t N = 1;
    if ((B & 0xE0) == 0xC0)
        N = 2;
    else if ((B & 0xF0) == 0xE0)
        N = 3;
    else if ((B & 0xF8) == 0xF0)
        N = 4;
    if (N > Left) return 1;
    for (std::size_t K = 1; K < N; ++K)
        if ((static_cast<unsigned char>(P[K]) & 0xC0) != 0x80) return 1;
    return N;
}

std::string ToUtf8(std::string_view Text, unsigned From) {
    if (From == CP_UTF8) return std::string(Text);
    TIconv Cd("UTF-8", IconvName(From));
    if (!Cd.Valid()) throw EConvertError("Unsupported code page " + std::to_string(From));
    // UTF-16 is skipped by whole two-byte units; a single byte would shift all the text after it.
    const std::size_t Unit = (From == CP_UTF16LE || From == 1201) ? 2 : 1;
    return Run(Cd, Text, "?", [Unit](const char*, std::size_t) { return Unit; });
}

std::string FromUtf8(std::string_view Utf8, unsigned To) {
    if (To == CP_UTF8) return std::string(Utf8);
    TIconv Cd(IconvName(To), "UTF-8");
    if (!Cd.Valid()) throw EConvertError("Unsupported code page " + std::to_string(To));
    // The substitute has to be in the target encoding as well: for UTF-16LE the '?' becomes the
    // two bytes 3F 00.
    const std::string Question = Run(Cd, "?", "", [](const char*, std::size_t) { return std::size_t{1}; });
    return Run(Cd, Utf8, Question, Utf8SequenceLength);
}

} // namespace

unsigned GetACP() {
    return GAnsiCodePage.load();
}

void SetACP(unsigned CodePage) {
    // The check comes before the store, so a rejected page leaves the current one in force.
    if (!IsCodePageSupported(CodePage))
        throw EConvertError("Unsupported code page " + std::to_string(CodePage));
    GAnsiCodePage.store(CodePage);
}

unsigned GetOEMCP() {
    return GOemCodePage.load();
}

void SetOEMCP(unsigned CodePage) {
    if (!IsCodePageSupported(CodePage))
        throw EConvertError("Unsupported code page " + std::to_string(CodePage));
    GOemCodePage.store(CodePage);
}

bool IsCodePageSupported(unsigned CodePage) {
    if (CodePage == CP_UTF8) return true;
    // Both directions are tried because a page may serve as source and as target.
    return TIconv("UTF-8", IconvName(CodePage)).Valid() && TIconv(IconvName(CodePage), "UTF-8").Valid();
}

std::string ConvertCodePage(std::string_view Text, unsigned FromCodePage, unsigned ToCodePage) {
    // Empty text returns before any descriptor is opened, so it raises no error even for an
    // unsupported page.
    if (Text.empty()) return std::string();
    // Text already in the target page passes unchanged, byte for byte.
    if (FromCodePage == ToCodePage) return std::string(Text);
    // With 1252 to 437, the byte E9 (é) becomes C3 A9 in UTF-8 and then 82.
    return FromUtf8(ToUtf8(Text, FromCodePage), ToCodePage);
}

AnsiString Utf8ToAnsi(std::string_view S) {
    return ConvertCodePage(S, CP_UTF8, GetACP());
}
String AnsiToUtf8(std::string_view S) {
    return ConvertCodePage(S, GetACP(), CP_UTF8);
}
UnicodeString AnsiToUnicode(std::string_view S) {
    return Utf8ToUtf16(AnsiToUtf8(S));
}
AnsiString UnicodeToAnsi(std::u16string_view S) {
    return Utf8ToAnsi(Utf16ToUtf8(S));
}
AnsiString OemToAnsi(std::string_view S) {
    return ConvertCodePage(S, GetOEMCP(), GetACP());
}
AnsiString AnsiToOem(std::string_view S) {
    return ConvertCodePage(S, GetACP(), GetOEMCP());
}

} // namespace orvan
