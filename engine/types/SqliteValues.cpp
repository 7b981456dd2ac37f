// The two places where host values meet SQLite: viewing a stepped statement's column and binding
// a host value to a parameter.
#include <sqlite3.h>

#include "engine/types/HostTypes.h"

namespace asaengine::types {

ValueView ViewColumn(sqlite3_stmt* stmt, int col) {
    // One API call that takes the connection's mutex, then plain reads of the value: this runs for
    // every column of every row, and sqlite3_column_* would lock once per call. The statement is
    // used by one thread at a time, which is what reading the value object directly requires.
    return ViewValue(sqlite3_column_value(stmt, col));
}

ValueView ViewValue(sqlite3_value* value) {
    ValueView v;
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        v.kind = ValueKind::Integer;
        v.i = sqlite3_value_int64(value);
        break;
    case SQLITE_FLOAT:
        v.kind = ValueKind::Real;
        v.d = sqlite3_value_double(value);
        break;
    case SQLITE_TEXT:
        v.kind = ValueKind::Text;
        v.p = reinterpret_cast<const char*>(sqlite3_value_text(value));
        v.n = static_cast<std::size_t>(sqlite3_value_bytes(value));
        break;
    case SQLITE_BLOB:
        v.kind = ValueKind::Blob;
        v.p = static_cast<const char*>(sqlite3_value_blob(value));
        v.n = static_cast<std::size_t>(sqlite3_value_bytes(value));
        break;
    default:
        break;
    }
    // An empty text or blob may come back as a null pointer; callers copy from p without asking.
    if ((v.kind == ValueKind::Text || v.kind == ValueKind::Blob) && v.p == nullptr) {
        v.p = "";
        v.n = 0;
    }
    return v;
}

int BindValue(sqlite3_stmt* stmt, int param_index, const HostValue& value, bool copy) {
    int rc = SQLITE_OK;
    const auto keep = copy ? SQLITE_TRANSIENT : SQLITE_STATIC;
    switch (value.kind) {
    case ValueKind::Null:
        rc = sqlite3_bind_null(stmt, param_index);
        break;
    case ValueKind::Integer:
        if (value.host_type == DT_UNSBIGINT && value.i < 0) {
            // Above INT64_MAX: the 8-byte BLOB, most significant byte first, which sorts after
            // every integer and among its kind by value.
            char bytes[kUnsignedBlobBytes];
            auto u = static_cast<std::uint64_t>(value.i);
            for (std::size_t k = kUnsignedBlobBytes; k-- > 0; u >>= 8) bytes[k] = static_cast<char>(u & 0xFF);
            rc = sqlite3_bind_blob64(stmt, param_index, bytes, sizeof bytes, SQLITE_TRANSIENT);
            break;
        }
        rc = sqlite3_bind_int64(stmt, param_index, value.i);
        break;
    case ValueKind::Real:
        rc = sqlite3_bind_double(stmt, param_index, value.d);
        break;
    case ValueKind::Text:
        // A null pointer would bind NULL; an empty string's data() is never null.
        rc = sqlite3_bind_text64(stmt, param_index, value.bytes.data(), value.bytes.size(), keep, SQLITE_UTF8);
        break;
    case ValueKind::Blob:
        rc = value.bytes.empty() ? sqlite3_bind_zeroblob(stmt, param_index, 0)
                                 : sqlite3_bind_blob64(stmt, param_index, value.bytes.data(), value.bytes.size(), keep);
        break;
    }
    switch (rc) {
    case SQLITE_OK:
        return SQLE_NOERROR;
    case SQLITE_NOMEM:
    case SQLITE_TOOBIG:
        return kSqlNoMemory;
    default:
        return SQLE_CONVERSION_ERROR;
    }
}

} // namespace asaengine::types
