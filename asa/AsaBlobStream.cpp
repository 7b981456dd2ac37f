// TAsaBlobStream: loads a long column's value of the server cursor's current row in pieces of at most
// 32765 bytes when it is first wanted, and hands it out; wide text is held as UTF-8, read as UTF-16.
#include "asa/AsaBlobStream.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "asa/AsaSQL.h"

namespace orvan {

namespace {

// A position that the UTF-8 decoder reaches whatever precedes it: the end, or any byte that is not a
// continuation byte. Every byte sequence, well-formed or not, decodes to the same code units whether
// it is decoded whole or in slices cut at such positions, because a decoding step never consumes a
// byte that is not a continuation byte after its first.
bool IsBoundary(std::string_view Text, std::size_t At) {
    return At >= Text.size() || (static_cast<unsigned char>(Text[At]) & 0xC0) != 0x80;
}

std::size_t NextBoundary(std::string_view Text, std::size_t At) {
    if (At >= Text.size()) return Text.size();
    ++At;
    while (!IsBoundary(Text, At))
        ++At;
    return At;
}

} // namespace

TAsaSQL* TAsaBlobStream::Statement() const {
    return Manager() ? dynamic_cast<TAsaSQL*>(Manager()->SQL()) : nullptr;
}

bool TAsaBlobStream::IsWideMemo() {
    return FieldExtType() == DT_NSTRING;
}

std::int64_t TAsaBlobStream::Write(const void* Buffer, std::int64_t Count) {
    ForgetCursor();
    return TOrvanBlobStream::Write(Buffer, Count);
}

int TAsaBlobStream::GetBlobSize() {
    const int Size = TOrvanBlobStream::GetBlobSize();
    if (Size > 0 || IsDirty()) return Size;
    TAsaSQL* SQL = Statement();
    if (!SQL || !SQL->Opened() || FieldNo() < 0) return Size;
    // Loading starts afresh but keeps the position: a seek made before the first read stays valid.
    const std::int64_t Pos = BlobPos();
    Clear();
    SetBlobPos(Pos);
    ForgetCursor();
    TBytes Accumulated;
    TBytes Piece(AsaLongPieceSize);
    Tsqlda* Sqlda = SQL->alloc_sqlda(1);
    if (!Sqlda) return Size;
    Sqlda->sqld = Sqlda->sqln;
    Sqlda->sqlvar[0].sqltype = DT_BINARY;
    Sqlda->sqlvar[0].sqllen = static_cast<std::uint16_t>(AsaLongPieceSize);
    Sqlda->sqlvar[0].sqldata = Piece.data();
    std::int32_t Offset = 0;
    int Code = 0;
    do {
        SQL->Dbpp(SQL->dbpp_get_data, SQL->CursorArg(), static_cast<std::uint16_t>(FieldNo() + 1), Offset,
                  Sqlda, static_cast<std::uint16_t>(0));
        Code = SQL->Ca()->sqlcode;
        if (Code == 0 || Code == SQLE_TRUNCATED) {
            std::uint16_t Len = 0;
            std::memcpy(&Len, Piece.data(), 2);
            Len = static_cast<std::uint16_t>(std::min<std::size_t>(Len, AsaLongPieceSize - 2));
            Accumulated.insert(Accumulated.end(), Piece.begin() + 2, Piece.begin() + 2 + Len);
            Offset += Len;
            // A library that reports more to come but delivers nothing would loop for ever: the value
            // cannot be had, which reads as no value, like any other failed piece.
            if (Len == 0 && Code == SQLE_TRUNCATED) Code = SQLE_NOTFOUND;
        }
    } while (Code == SQLE_TRUNCATED);
    SQL->free_sqlda(Sqlda);
    if (Code != 0) return Size;
    const int Bytes = static_cast<int>(Accumulated.size());
    if (IsWideMemo()) {
        Accumulated.push_back(0);
        SetBlobBuf(std::move(Accumulated), Bytes);
        SetIsNull(false);
        const auto* Text = reinterpret_cast<const char*>(BlobBuf());
        return static_cast<int>(2 * Utf16Length(std::string_view(Text, static_cast<std::size_t>(Bytes))));
    }
    if (Bytes > 0) {
        SetBlobBuf(std::move(Accumulated), Bytes);
        SetIsNull(false);
    }
    return Bytes;
}

std::int64_t TAsaBlobStream::Read(void* Buffer, std::int64_t Count) {
    if (!BlobBuf()) GetBlobSize();
    SetIsNull(BlobBuf() == nullptr);
    if (IsNull() || Count <= 0 || !Buffer) return 0;
    if (IsWideMemo()) return ReadWide(static_cast<std::uint8_t*>(Buffer), Count);
    const std::int64_t Pos = BlobPos();
    if (Pos < 0) return 0; // a seek before the start: nothing lies there
    const std::int64_t K = std::min<std::int64_t>(Count, BlobSize() - Pos);
    if (K <= 0) return 0;
    std::memcpy(Buffer, BlobBuf() + Pos, static_cast<std::size_t>(K));
    SetBlobPos(Pos + K);
    return K;
}

// The position counts bytes of the UTF-16 form while the held bytes are UTF-8. The read cursor finds
// the character at the position without decoding everything before it again, and only the slice of
// the value that the caller's Count needs is decoded. A position or a Count in the middle of a code
// unit or of a surrogate pair hands out exactly those bytes, so consecutive reads concatenate to the
// whole text whatever their sizes.
std::int64_t TAsaBlobStream::ReadWide(std::uint8_t* Buffer, std::int64_t Count) {
    const std::int64_t Pos = BlobPos();
    if (Pos < 0) return 0;
    const std::string_view Text(reinterpret_cast<const char*>(BlobBuf()),
                                static_cast<std::size_t>(BlobSize()));
    if (FCursorBuf != BlobBuf() || FCursorSize != BlobSize() || 2 * FCursorUnit > Pos) {
        FCursorBuf = BlobBuf();
        FCursorSize = BlobSize();
        FCursorUnit = 0;
        FCursorByte = 0;
    }
    // Move the cursor to the last character that starts at or before the wanted code unit.
    const std::int64_t Unit = Pos / 2;
    while (FCursorByte < Text.size()) {
        const std::size_t Next = NextBoundary(Text, FCursorByte);
        const auto Units =
            static_cast<std::int64_t>(Utf16Length(Text.substr(FCursorByte, Next - FCursorByte)));
        if (FCursorUnit + Units > Unit) break;
        FCursorUnit += Units;
        FCursorByte = Next;
    }
    if (FCursorByte >= Text.size()) return 0; // at or beyond the end
    // Every code unit takes at least one byte and at most three: a slice of 3 bytes per wanted unit
    // (plus the character the position may start inside) yields all of them, unless the text ends first.
    const std::int64_t Skip = Pos - 2 * FCursorUnit;
    const std::size_t Room = Text.size() - FCursorByte;
    // No byte yields more than one code unit: a Count beyond that is the rest of the text.
    Count = std::min<std::int64_t>(Count, 2 * static_cast<std::int64_t>(Room));
    const std::int64_t UnitsWanted = (Skip + Count + 1) / 2;
    std::size_t SliceEnd = FCursorByte + static_cast<std::size_t>(std::min<std::int64_t>(
                                             static_cast<std::int64_t>(Room), 3 * UnitsWanted + 4));
    while (!IsBoundary(Text, SliceEnd))
        ++SliceEnd;
    const UnicodeString Wide = Utf8ToUtf16(Text.substr(FCursorByte, SliceEnd - FCursorByte));
    const auto Available = static_cast<std::int64_t>(Wide.size() * 2) - Skip;
    const std::int64_t K = std::min(Count, Available);
    if (K <= 0) return 0;
    std::memcpy(Buffer, reinterpret_cast<const std::uint8_t*>(Wide.data()) + Skip,
                static_cast<std::size_t>(K));
    SetBlobPos(Pos + K);
    return K;
}

} // namespace orvan
