// Pictures for blob columns: reading each graphic format's file form from a stream with its header
// checked (so a picture never takes bytes that are not an image of its kind), writing it back
// unchanged, and the pixel access of 24- and 32-bit bitmaps.
#include "core/OrvanPicture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <typeinfo>

#include "platform/rtl/Streams.h"

namespace orvan {

namespace {

// Each graphic keeps the complete file image in FData plus a width and height worked out from it.
// LoadFromStream runs the format's ReadImage into local variables and commits them once it
// succeeds, and saving and assigning copy the bytes as they are. The ReadImage methods read a
// fixed header first, check the sizes it declares, then read the rest through ReadExact, so each
// size check must come before the subtraction that relies on it. TPicture owns one graphic at a
// time and swaps it when another kind is asked for.
constexpr std::size_t ReadChunk = 1048576;

// Builds the value byte by byte, so neither the machine's byte order nor the alignment of At
// matters. At + 1 must lie inside B: nothing is checked here, and callers read enough bytes first.
std::uint16_t Le16(const TBytes& B, std::size_t At) {
    return static_cast<std::uint16_t>(B[At] | (B[At + 1] << 8));
}
std::uint32_t Le32(const TBytes& B, std::size_t At) {
    return static_cast<std::uint32_t>(B[At]) | (static_cast<std::uint32_t>(B[At + 1]) << 8) |
           (static_cast<std::uint32_t>(B[At + 2]) << 16) | (static_cast<std::uint32_t>(B[At + 3]) << 24);
}
// Same four bytes read as two's complement, for fields that may be negative: FF FF FF FF gives -1.
std::int32_t Le32s(const TBytes& B, std::size_t At) {
    return static_cast<std::int32_t>(Le32(B, At));
}
void Put16(TBytes& B, std::size_t At, std::uint16_t V) {
    B[At] = static_cast<std::uint8_t>(V);
    B[At + 1] = static_cast<std::uint8_t>(V >> 8);
}
void Put32(TBytes& B, std::size_t At, std::uint32_t V) {
    for (int I = 0; I < 4; ++I)
        B[At + static_cast<std::size_t>(I)] = static_cast<std::uint8_t>(V >> (8 * I));
}

// Appends exactly Count bytes of Stream to Out, in pieces, so that a header that claims more bytes
// than the stream has costs no more memory than the stream really holds.
void ReadExact(TStream& Stream, TBytes& Out, std::uint64_t Count, const char* Invalid) {
    while (Count > 0) {
        const std::size_t Piece = static_cast<std::size_t>(std::min<std::uint64_t>(Count, ReadChunk));
        const std::size_t Old = Out.size();
        Out.resize(Old + Piece);
        const std::int64_t Got = Stream.Read(Out.data() + Old, static_cast<std::int64_t>(Piece));
        // A short read means the stream ended before the declared size. Out then holds a partly
        // filled piece, which is harmless because LoadFromStream drops its local buffer when this
        // exception passes.
        if (Got != static_cast<std::int64_t>(Piece)) throw EInvalidGraphic(Invalid);
        Count -= Piece;
    }
}

constexpr char SInvalidBitmap[] = "Bitmap image is not valid";
constexpr char SInvalidIcon[] = "Icon image is not valid";
constexpr char SInvalidMetafile[] = "Metafile is not valid";
constexpr char SNoPixelAccess[] = "Bitmap format does not allow pixel access";

// BMP layout.
constexpr std::size_t FileHeaderSize = 14;
constexpr std::size_t InfoHeaderSize = 40;

} // namespace

// ---------------------------------------------------------------------------------------------
// TGraphic

void TGraphic::LoadFromStream(TStream& Stream) {
    if (Stream.Size() - Stream.Position() <= 0) {
        // Nothing to read (a NULL blob): the graphic becomes empty, as an empty file loads.
        FData.clear();
        FWidth = FHeight = 0;
        return;
    }
    // The image is built in locals and moved into the fields only after ReadImage returns, so an
    // exception leaves bytes, width and height of the old image together and unchanged.
    TBytes Image;
    int W = 0;
    int H = 0;
    ReadImage(Stream, Image, W, H);
    FData = std::move(Image);
    FWidth = W;
    FHeight = H;
}

void TGraphic::SaveToStream(TStream& Stream) const {
    if (!FData.empty()) Stream.WriteBuffer(FData.data(), static_cast<std::int64_t>(FData.size()));
}

void TGraphic::LoadFromFile(const String& FileName) {
    TFileStream F(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(F);
}

void TGraphic::SaveToFile(const String& FileName) const {
    // The file is created before anything is written, so saving an empty graphic leaves a file of
    // zero bytes, which LoadFromFile reads back as an empty graphic.
    TFileStream F(FileName, fmCreate);
    SaveToStream(F);
}

void TGraphic::AssignTo(TPersistent* Dest) const {
    auto* G = dynamic_cast<TGraphic*>(Dest);
    // The exact class must match, not just a common base: the bytes of an icon inside a TBitmap
    // would break the header offsets its methods rely on. Anything else, null included, goes to
    // the base class.
    if (!G || typeid(*G) != typeid(*this)) {
        TPersistent::AssignTo(Dest);
        return;
    }
    G->FData = FData;
    G->FWidth = FWidth;
    G->FHeight = FHeight;
}

// ---------------------------------------------------------------------------------------------
// TBitmap

void TBitmap::ReadImage(TStream& Stream, TBytes& Out, int& Width, int& Height) {
    // 18 bytes are the file header plus the first field of the info header, its own size, which
    // decides how the fields after it are laid out.
    ReadExact(Stream, Out, FileHeaderSize + 4, SInvalidBitmap);
    if (Out[0] != 'B' || Out[1] != 'M') throw EInvalidGraphic(SInvalidBitmap);
    const std::uint32_t FileSize = Le32(Out, 2);
    const std::uint32_t BitsOffset = Le32(Out, 10);
    const std::uint32_t InfoSize = Le32(Out, 14);
    // Core (12), info (40) and the later versions (52, 56, 64, 108, 124).
    if (InfoSize != 12 && InfoSize != 40 && InfoSize != 52 && InfoSize != 56 && InfoSize != 64 &&
        InfoSize != 108 && InfoSize != 124)
        throw EInvalidGraphic(SInvalidBitmap);
    const std::uint64_t Headers = FileHeaderSize + static_cast<std::uint64_t>(InfoSize);
    // Headers is at least 26, so a FileSize that passes here exceeds the 18 bytes already read and
    // the subtraction below cannot wrap. It also keeps the pixel offset between the end of the
    // headers and the end of the file.
    if (FileSize < Headers || BitsOffset < Headers || BitsOffset > FileSize)
        throw EInvalidGraphic(SInvalidBitmap);
    ReadExact(Stream, Out, FileSize - Out.size(), SInvalidBitmap);
    if (InfoSize == 12) {
        // The 12-byte header stores its dimensions as unsigned 16-bit values; the longer ones use
        // signed 32-bit values at 18 and 22.
        Width = Le16(Out, 18);
        Height = Le16(Out, 20);
    } else {
        const std::int32_t W = Le32s(Out, 18);
        const std::int32_t H = Le32s(Out, 22);
        // The smallest 32-bit integer has no positive counterpart, so std::abs below would
        // overflow on it.
        if (W < 0 || H == std::numeric_limits<std::int32_t>::min()) throw EInvalidGraphic(SInvalidBitmap);
        Width = W;
        Height = std::abs(H); // negative: rows stored top-down
    }
}

void TBitmap::SetSize(int AWidth, int AHeight) {
    if (AWidth <= 0 || AHeight <= 0) {
        FData.clear();
        FWidth = FHeight = 0;
        return;
    }
    // Rows are padded to a multiple of four bytes. A width of 5 needs 15 bytes and gets 16; with a
    // height of 3 that makes 48 bytes of pixels and a file of 14 + 40 + 48 = 102 bytes.
    const std::uint64_t Stride = (static_cast<std::uint64_t>(AWidth) * 3 + 3) / 4 * 4;
    const std::uint64_t Bits = Stride * static_cast<std::uint64_t>(AHeight);
    const std::uint64_t Total = FileHeaderSize + InfoHeaderSize + Bits;
    // The file size field has 32 bits. The sum is made in 64 bits, which two positive int
    // dimensions cannot overflow, so the comparison sees the true size before anything is
    // allocated.
    if (Total > std::numeric_limits<std::uint32_t>::max()) throw EInvalidGraphic(SInvalidBitmap);
    // Zero filling makes the pixels black and also sets the header fields not written below, among
    // them the compression field at 30 that PixelAt requires to be 0.
    TBytes B(static_cast<std::size_t>(Total), 0);
    B[0] = 'B';
    B[1] = 'M';
    Put32(B, 2, static_cast<std::uint32_t>(Total));
    Put32(B, 10, FileHeaderSize + InfoHeaderSize);
    Put32(B, 14, InfoHeaderSize);
    Put32(B, 18, static_cast<std::uint32_t>(AWidth));
    Put32(B, 22, static_cast<std::uint32_t>(AHeight)); // bottom-up
    Put16(B, 26, 1);                                   // planes
    Put16(B, 28, 24);                                  // bits per pixel
    Put32(B, 34, static_cast<std::uint32_t>(Bits));
    Put32(B, 38, 3780); // 96 dots per inch, in pixels per metre
    Put32(B, 42, 3780);
    FData = std::move(B);
    FWidth = AWidth;
    FHeight = AHeight;
}

// The format is checked before the coordinates, so an empty bitmap or an unsupported format raises
// even for a point outside. Offset and Bytes are set only when the answer is true, or Bytes alone
// when the pixel data turns out too short.
bool TBitmap::PixelAt(int X, int Y, std::size_t& Offset, int& Bytes) const {
    // The depth at 28 and the compression at 30 exist at these places only in headers of 40 bytes
    // or more; in a 12-byte header other data would be read there.
    if (FData.size() < FileHeaderSize + InfoHeaderSize || Le32(FData, 14) < InfoHeaderSize)
        throw EInvalidGraphic(SNoPixelAccess);
    const std::uint16_t Bpp = Le16(FData, 28);
    const std::uint32_t Compression = Le32(FData, 30);
    if ((Bpp != 24 && Bpp != 32) || Compression != 0) throw EInvalidGraphic(SNoPixelAccess);
    if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return false;
    Bytes = Bpp / 8;
    const std::uint64_t Stride =
        (static_cast<std::uint64_t>(FWidth) * static_cast<std::uint64_t>(Bytes) + 3) / 4 * 4;
    const bool TopDown = Le32s(FData, 22) < 0;
    // Y counts from the top, while a positive stored height means the bottom row comes first. In a
    // 24-bit bitmap of 5 x 3 made by SetSize, pixel (1, 0) lies in stored row 2, at 54 + 2 * 16 +
    // 3 = 89.
    const std::uint64_t Row =
        TopDown ? static_cast<std::uint64_t>(Y) : static_cast<std::uint64_t>(FHeight - 1 - Y);
    const std::uint64_t At =
        Le32(FData, 10) + Row * Stride + static_cast<std::uint64_t>(X) * static_cast<std::uint64_t>(Bytes);
    if (At + static_cast<std::uint64_t>(Bytes) > FData.size())
        throw EInvalidGraphic(SInvalidBitmap); // the file declares more pixels than it holds
    Offset = static_cast<std::size_t>(At);
    return true;
}

TColor TBitmap::Pixel(int X, int Y) const {
    std::size_t At = 0;
    int Bytes = 0;
    // Colours built below use 24 bits and are never negative, so -1 cannot be mistaken for a
    // pixel.
    if (!PixelAt(X, Y, At, Bytes)) return -1;
    // Stored blue, green, red; the colour reads red in the low byte.
    return static_cast<TColor>(FData[At + 2] | (FData[At + 1] << 8) | (FData[At] << 16));
}

// Reverses the byte order of Pixel: the colour 0x000000FF (red) is stored as 0, 0, 255. In a
// 32-bit bitmap the fourth byte keeps its value.
void TBitmap::SetPixel(int X, int Y, TColor Color) {
    std::size_t At = 0;
    int Bytes = 0;
    if (!PixelAt(X, Y, At, Bytes)) return;
    FData[At] = static_cast<std::uint8_t>(Color >> 16);
    FData[At + 1] = static_cast<std::uint8_t>(Color >> 8);
    FData[At + 2] = static_cast<std::uint8_t>(Color);
}

// ---------------------------------------------------------------------------------------------
// TIcon

void TIcon::ReadImage(TStream& Stream, TBytes& Out, int& Width, int& Height) {
    ReadExact(Stream, Out, 6, SInvalidIcon);
    const std::uint16_t Count = Le16(Out, 4);
    if (Le16(Out, 0) != 0 || Le16(Out, 2) != 1 || Count == 0) throw EInvalidGraphic(SInvalidIcon);
    // Six header bytes and 16 per image: two images give 38. Image data may not start before this
    // point.
    const std::uint64_t Directory = 6 + 16 * static_cast<std::uint64_t>(Count);
    ReadExact(Stream, Out, Directory - 6, SInvalidIcon);
    std::uint64_t End = Directory;
    for (std::uint16_t I = 0; I < Count; ++I) {
        const std::size_t Entry = 6 + 16 * static_cast<std::size_t>(I);
        const std::uint32_t Bytes = Le32(Out, Entry + 8);
        const std::uint32_t Offset = Le32(Out, Entry + 12);
        if (Bytes == 0 || Offset < Directory) throw EInvalidGraphic(SInvalidIcon);
        // Images may be stored in any order, so the furthest end counts, not the last entry's.
        // With a directory of 38 bytes and images at 38 (100 bytes) and 138 (200 bytes), End is
        // 338 and 300 more bytes are read. The 64-bit sum cannot wrap.
        End = std::max<std::uint64_t>(End, static_cast<std::uint64_t>(Offset) + Bytes);
    }
    ReadExact(Stream, Out, End - Directory, SInvalidIcon);
    // The size reported is that of the first directory entry, even when later images are larger.
    Width = Out[6] == 0 ? 256 : Out[6]; // 0 stands for 256 pixels
    Height = Out[7] == 0 ? 256 : Out[7];
}

// ---------------------------------------------------------------------------------------------
// TMetafile

namespace {
constexpr std::uint32_t PlaceableKey = 0x9AC6CDD7;
constexpr std::uint32_t EmrHeader = 1;
constexpr std::uint32_t EmfSignature = 0x464D4520; // " EMF"
constexpr std::size_t EmfHeaderMin = 88;
constexpr std::size_t PlaceableSize = 22;
constexpr std::size_t MetaHeaderSize = 18;
} // namespace

bool TMetafile::Enhanced() const {
    return FData.size() >= 4 && Le32(FData, 0) == EmrHeader;
}

void TMetafile::ReadImage(TStream& Stream, TBytes& Out, int& Width, int& Height) {
    ReadExact(Stream, Out, 4, SInvalidMetafile);
    const std::uint32_t Key = Le32(Out, 0);
    if (Key == EmrHeader) {
        ReadExact(Stream, Out, EmfHeaderMin - 4, SInvalidMetafile);
        const std::uint32_t HeaderSize = Le32(Out, 4);
        const std::uint32_t Total = Le32(Out, 48);
        // Total >= HeaderSize >= 88 keeps the subtraction below from wrapping, as 88 bytes have
        // been read by now.
        if (Le32(Out, 40) != EmfSignature || HeaderSize < EmfHeaderMin || Total < HeaderSize)
            throw EInvalidGraphic(SInvalidMetafile);
        ReadExact(Stream, Out, Total - EmfHeaderMin, SInvalidMetafile);
        // Bounds in device units, inclusive.
        const std::int64_t W = static_cast<std::int64_t>(Le32s(Out, 16)) - Le32s(Out, 8) + 1;
        // Bounds from 0 to 99 give 100. The difference of two 32-bit values may not fit an int,
        // hence the 64-bit sum; reversed bounds come out as zero or less and are clamped to 0.
        const std::int64_t H = static_cast<std::int64_t>(Le32s(Out, 20)) - Le32s(Out, 12) + 1;
        Width = static_cast<int>(std::clamp<std::int64_t>(W, 0, std::numeric_limits<int>::max()));
        Height = static_cast<int>(std::clamp<std::int64_t>(H, 0, std::numeric_limits<int>::max()));
        return;
    }
    if (Key != PlaceableKey) throw EInvalidGraphic(SInvalidMetafile);
    ReadExact(Stream, Out, PlaceableSize + MetaHeaderSize - 4, SInvalidMetafile);
    const std::size_t Meta = PlaceableSize;
    const std::uint16_t Type = Le16(Out, Meta);
    const std::uint16_t HeaderWords = Le16(Out, Meta + 2);
    const std::uint64_t Words = Le32(Out, Meta + 6);
    // The size is counted in 16-bit words and includes the 18-byte header (9 words). Words is
    // 64-bit, so doubling cannot wrap; a value of 100 means 200 bytes, of which 182 are still to
    // be read.
    if ((Type != 1 && Type != 2) || HeaderWords != 9 || Words * 2 < MetaHeaderSize)
        throw EInvalidGraphic(SInvalidMetafile);
    ReadExact(Stream, Out, Words * 2 - MetaHeaderSize, SInvalidMetafile);
    // The placeable header's box is in metafile units, Inch of them per inch; shown at 96 dpi.
    const auto Left = static_cast<std::int16_t>(Le16(Out, 6));
    const auto Top = static_cast<std::int16_t>(Le16(Out, 8));
    const auto Right = static_cast<std::int16_t>(Le16(Out, 10));
    const auto Bottom = static_cast<std::int16_t>(Le16(Out, 12));
    const std::uint16_t Inch = Le16(Out, 14);
    // A zero Inch would divide by zero; with 96 the box units count as pixels one to one.
    const std::int64_t Scale = Inch == 0 ? 96 : Inch;
    // A box 2880 units wide at 1440 per inch gives 2880 * 96 / 1440 = 192 pixels, fractions cut
    // off. The absolute value accepts a box whose edges are swapped.
    Width = static_cast<int>(std::abs(static_cast<std::int64_t>(Right) - Left) * 96 / Scale);
    Height = static_cast<int>(std::abs(static_cast<std::int64_t>(Bottom) - Top) * 96 / Scale);
}

// ---------------------------------------------------------------------------------------------
// TPicture

TPicture::~TPicture() = default;

// When the kind differs, the held graphic is destroyed, so references and pointers obtained
// earlier become invalid. The new one is created first: if that throws, the picture keeps what it
// had.
template <class G> G& TPicture::Ensure() {
    if (auto* Held = dynamic_cast<G*>(FGraphic.get())) return *Held;
    auto Fresh = std::make_unique<G>();
    G& Ref = *Fresh;
    FGraphic = std::move(Fresh);
    return Ref;
}

TBitmap& TPicture::Bitmap() {
    return Ensure<TBitmap>();
}
TIcon& TPicture::Icon() {
    return Ensure<TIcon>();
}
TMetafile& TPicture::Metafile() {
    return Ensure<TMetafile>();
}

TGraphic& TPicture::GraphicOf(TOrvanGraphicType AGraphicType) {
    switch (AGraphicType) {
    case gtMetafile:
        return Metafile();
    case gtIcon:
        return Icon();
    case gtBitmap:
    default:
        return Bitmap();
    }
}

// The picture takes the kind of Value first and then copies its content through Assign; Value
// stays the caller's.
void TPicture::SetGraphic(const TGraphic* Value) {
    if (!Value) {
        FGraphic.reset();
        return;
    }
    TGraphic* Target = nullptr;
    if (dynamic_cast<const TBitmap*>(Value))
        Target = &Bitmap();
    else if (dynamic_cast<const TIcon*>(Value))
        Target = &Icon();
    else if (dynamic_cast<const TMetafile*>(Value))
        Target = &Metafile();
    // A graphic of no known kind leaves the picture untouched. When Value is the picture's own
    // graphic, its kind matches, so the accessor returned that same object instead of destroying
    // it, and there is nothing to copy.
    if (!Target || Target == Value) return;
    Target->Assign(Value);
}

} // namespace orvan
