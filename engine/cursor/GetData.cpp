// GET DATA: a column's value of the current row handed out piece by piece from a byte offset, so
// that values of any size reach a client through one fixed-size variable. A keyset row is read
// once per value and kept while its pieces go out; streamed and remembered rows are read in place.
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/cursor/Cursor.h"
#include "engine/cursor/Statement.h"
#include "engine/server/Connection.h"

namespace asaengine::cursor {
namespace {

// Room for data bytes in the variable, or -1 for a type that cannot carry pieces: the length-
// prefixed binary and text forms (the client reads the 16-bit length) and terminated text.
long PieceRoom(const SQLVAR& var, bool& prefixed) {
    prefixed = true;
    switch (var.sqltype & TypeMask) {
    case DT_BINARY:
    case DT_LONGBINARY:
    case DT_VARCHAR:
    case DT_LONGVARCHAR:
        return var.sqllen > 2 ? static_cast<long>(var.sqllen) - 2 : -1;
    case DT_STRING:
        prefixed = false;
        return var.sqllen > 1 ? static_cast<long>(var.sqllen) - 1 : -1;
    default:
        return -1;
    }
}

// An UNSIGNED BIGINT above INT64_MAX in a column described with a numeric type: its stored form (the
// 8-byte BLOB, or in older files the negative integer of its bits in an UNSIGNED BIGINT column) read
// back as the value, as a fetch reads it. A BLOB of a binary or text column is never read so.
bool UnsignedValue(const types::ValueView& v, const types::DeclaredType& src, std::uint64_t& out) {
    switch (src.sqltype & TypeMask) {
    case DT_UNSBIGINT:
        if (v.kind == types::ValueKind::Integer && v.i < 0) {
            out = static_cast<std::uint64_t>(v.i);
            return true;
        }
        [[fallthrough]];
    case DT_TINYINT:
    case DT_SMALLINT:
    case DT_UNSSMALLINT:
    case DT_INT:
    case DT_UNSINT:
    case DT_BIGINT:
    case DT_DECIMAL:
    case DT_DOUBLE:
    case DT_FLOAT:
        return v.kind == types::ValueKind::Blob && types::UnsignedOfBlob(v.p, v.n, out);
    default:
        return false;
    }
}

// The bytes of a value: text and binary as they are (a date, time or timestamp column's by the
// connection's picture of its kind), numbers in their text form.
void ValueBytes(const types::ValueView& v, const types::DeclaredType& src, const types::DateTimePictures& pictures,
                std::string& scratch, const char*& p, std::size_t& n, bool& null) {
    null = false;
    p = v.p;
    n = v.n;
    if (std::uint64_t u = 0; UnsignedValue(v, src, u)) {
        scratch = std::to_string(u);
        p = scratch.data();
        n = scratch.size();
        return;
    }
    switch (v.kind) {
    case types::ValueKind::Null:
        null = true;
        n = 0;
        return;
    case types::ValueKind::Integer:
    case types::ValueKind::Real: {
        types::HostValue h;
        h.kind = v.kind;
        h.i = v.i;
        h.d = v.d;
        types::DeclaredType text;
        text.sqltype = DT_LONGVARCHAR;
        types::ConvertForColumn(h, text);
        scratch = std::move(h.bytes);
        p = scratch.data();
        n = scratch.size();
        return;
    }
    case types::ValueKind::Text: {
        const auto base = src.sqltype & TypeMask;
        const char kind = base == DT_DATE ? 'd' : base == DT_TIME ? 't'
                        : base == DT_TIMESTAMP || base == DT_TIMESTAMP_STRUCT ? 's' : 0;
        if (kind && types::PictureText(std::string_view(v.p ? v.p : "", v.n), kind, pictures, scratch)) {
            p = scratch.data();
            n = scratch.size();
        }
        if (!p) n = 0;
        return;
    }
    default:
        if (!p) n = 0;
        return;
    }
}

} // namespace

int Cursor::GetData(int column, std::int64_t offset, SQLDA* da, std::int32_t& piece, std::int64_t& total,
                    std::string& arg) {
    piece = 0;
    total = 0;
    if (!FOpen) return SQLE_CURSOR_NOT_OPEN;
    if (column < 1 || column > FCols) {
        arg = std::to_string(column);
        return -159;
    }
    if (!da || da->sqld < 1 || da->sqln < 1 || !da->sqlvar[0].sqldata) return -758;
    SQLVAR& var = da->sqlvar[0];
    bool prefixed = true;
    const long room = PieceRoom(var, prefixed);
    if (room < 1) return -758;
    if (offset < 0) {
        arg = std::to_string(offset);
        return -158;
    }
    if (FBetween) {
        arg = Name;
        return SQLE_NO_CURRENT_ROW;
    }
    if (FPos < 1) return SQLE_NOTFOUND;

    const char* p = nullptr;
    std::size_t n = 0;
    bool null = false;
    std::string scratch;
    const auto at = static_cast<std::size_t>(column - 1);
    const types::DeclaredType type = Stmt && at < Stmt->Columns.size() ? Stmt->Columns[at].Type : types::DeclaredType{};
    // Taken after the row is located: a read may bring the options up to date, which moves their texts.
    auto pictures = [this] { return Stmt ? Stmt->Conn.CurrentOptions().Pictures() : types::DateTimePictures{}; };
    if (FMode == Keyset) {
        if (FPos > static_cast<std::int64_t>(FRowids.size())) return SQLE_NOTFOUND;
        const std::int64_t rowid = FRowids[static_cast<std::size_t>(FPos - 1)];
        // A read from offset 0 starts afresh (and so sees what was committed since); the pieces
        // after it come from the value read then.
        if (offset == 0 || FPieceColumn != column || FPieceRowid != rowid) {
            ForgetPiece();
            bool exists = false;
            if (const int rc = Locate(FPos, exists, arg); rc != 0) return rc;
            if (!exists) return SQLE_NOTFOUND;
            ValueBytes(FRow[static_cast<std::size_t>(column - 1)], type, pictures(), scratch, p, n, null);
            FPieceValue.assign(p ? p : "", n);
            FPieceNull = null;
            sqlite3_reset(FRefetch);
            FPieceRowid = rowid;
            FPieceColumn = column;
        }
        p = FPieceValue.data();
        n = FPieceValue.size();
        null = FPieceNull;
    } else {
        bool exists = false;
        if (const int rc = Locate(FPos, exists, arg); rc != 0) return rc;
        if (!exists) return SQLE_NOTFOUND;
        ValueBytes(FRow[static_cast<std::size_t>(column - 1)], type, pictures(), scratch, p, n, null);
    }

    total = static_cast<std::int64_t>(n);
    char* out = static_cast<char*>(var.sqldata);
    if (null || static_cast<std::uint64_t>(offset) > n) {
        if (prefixed)
            std::memset(out, 0, 2);
        else
            out[0] = '\0';
        if (var.sqlind) *var.sqlind = null ? -1 : 0;
        if (null) return 0;
        return SQLE_NOTFOUND; // nothing lies at that offset
    }
    const std::size_t left = n - static_cast<std::size_t>(offset);
    const std::size_t k = std::min(left, static_cast<std::size_t>(room));
    if (prefixed) {
        const auto len = static_cast<std::uint16_t>(k);
        std::memcpy(out, &len, 2);
        if (k) std::memcpy(out + 2, p + offset, k);
    } else {
        if (k) std::memcpy(out, p + offset, k);
        out[k] = '\0';
    }
    piece = static_cast<std::int32_t>(k);
    const bool more = k < left;
    // While more follows, the indicator tells how much was still to come from this offset, as a
    // cut value's indicator tells its full length.
    if (var.sqlind) *var.sqlind = more ? static_cast<std::int16_t>(std::min<std::size_t>(left, 32767)) : 0;
    if (!more && FMode == Keyset) ForgetPiece(); // the whole value went out: its copy goes too
    return more ? SQLE_TRUNCATED : 0;
}

} // namespace asaengine::cursor
