// The two places where host values meet SQLite: viewing a stepped statement's column and binding
// a host value to a parameter.
#include <sqlite3.h>

#include "engine/types/HostTypes.h"

namespace asaengine::types {

ValueView ViewColumn(sqlite3_stmt* stmt, int col) {
    ValueView v;
    switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER:
        v.kind = ValueKind::Integer;
        v.i = sqlite3_column_int64(stmt, col);
        break;
    case SQLITE_FLOAT:
        v.kind = ValueKind::Real;
        v.d = sqlite3_column_double(stmt, col);
        break;
    case SQLITE_TEXT:
        v.kind = ValueKind::Text;
        v.p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
        v.n = static_cast<std::size_t>(sqlite3_column_bytes(stmt, col));
        break;
    case SQLITE_BLOB:
        v.kind = ValueKind::Blob;
        v.p = static_cast<const char*>(sqlite3_column_blob(stmt, col));
        v.n = static_cast<std::size_t>(sqlite3_column_bytes(stmt, col));
        break;
    default: break;
    }
    // An empty text or blob may come back as a null pointer; callers copy from p without asking.
    if ((v.kind == ValueKind::Text || v.kind == ValueKind::Blob) && v.p == nullptr) {
        v.p = "";
        v.n = 0;
    }
    return v;
}

int BindValue(sqlite3_stmt* stmt, int param_index, const HostValue& value) {
    int rc = SQLITE_OK;
    switch (value.kind) {
    case ValueKind::Null: rc = sqlite3_bind_null(stmt, param_index); break;
    case ValueKind::Integer: rc = sqlite3_bind_int64(stmt, param_index, value.i); break;
    case ValueKind::Real: rc = sqlite3_bind_double(stmt, param_index, value.d); break;
    case ValueKind::Text:
        // A null pointer would bind NULL; an empty string's data() is never null.
        rc = sqlite3_bind_text64(stmt, param_index, value.bytes.data(), value.bytes.size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
        break;
    case ValueKind::Blob:
        rc = value.bytes.empty() ? sqlite3_bind_zeroblob(stmt, param_index, 0)
                                 : sqlite3_bind_blob64(stmt, param_index, value.bytes.data(), value.bytes.size(),
                                                       SQLITE_TRANSIENT);
        break;
    }
    switch (rc) {
    case SQLITE_OK: return SQLE_NOERROR;
    case SQLITE_NOMEM:
    case SQLITE_TOOBIG: return SQLE_NO_MEMORY;
    default: return SQLE_CONVERSION_ERROR;
    }
}

} // namespace asaengine::types
