// TAsaBlobStream: loads a long column's value of the server cursor's current row in pieces of at most
// 32765 bytes when it is first wanted, and hands it out; wide text is held as UTF-8, read as UTF-16.
#include <algorithm>
#include <cstring>

#include "asa/AsaSQL.h"

namespace orvan {

TAsaSQL* TAsaBlobStream::Statement() const {
    return Manager() ? dynamic_cast<TAsaSQL*>(Manager()->SQL()) : nullptr;
}

bool TAsaBlobStream::IsWideMemo() {
    return FieldExtType() == DT_NSTRING;
}

int TAsaBlobStream::GetBlobSize() {
    const int Size = TOrvanBlobStream::GetBlobSize();
    if (Size > 0 || IsDirty()) return Size;
    TAsaSQL* SQL = Statement();
    if (!SQL || !SQL->Opened() || FieldNo() < 0) return Size;
    Clear();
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
            if (Len == 0) break; // a library that reports more but delivers nothing would loop for ever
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
        return static_cast<int>(2 *
                                Utf8ToUtf16(std::string_view(Text, static_cast<std::size_t>(Bytes))).size());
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
    const std::int64_t Pos = BlobPos();
    if (!IsWideMemo()) {
        const std::int64_t K = std::min<std::int64_t>(Count, BlobSize() - Pos);
        if (K <= 0) return 0;
        std::memcpy(Buffer, BlobBuf() + Pos, static_cast<std::size_t>(K));
        SetBlobPos(Pos + K);
        return K;
    }
    // Wide text: the position counts UTF-16 bytes, the held value is UTF-8; decode the whole value and
    // hand out the UTF-16 bytes from the position, so that reads in chunks deliver the text in order.
    const UnicodeString Wide = Utf8ToUtf16(
        std::string_view(reinterpret_cast<const char*>(BlobBuf()), static_cast<std::size_t>(BlobSize())));
    const std::int64_t Total = static_cast<std::int64_t>(Wide.size() * 2);
    const std::int64_t K = std::min<std::int64_t>(Count, Total - Pos);
    if (K <= 0 || Pos < 0) return 0;
    std::memcpy(Buffer, reinterpret_cast<const std::uint8_t*>(Wide.data()) + Pos,
                static_cast<std::size_t>(K));
    SetBlobPos(Pos + K);
    return K;
}

} // namespace orvan
