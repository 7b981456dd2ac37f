// SET v = v || :piece without copying what v already holds.
#include "engine/cursor/LongValues.h"

#include <strings.h>

#include <cctype>

#include "engine/cursor/Statement.h"
#include "engine/server/Connection.h"

namespace asaengine::cursor {
namespace {

// Types whose value is a run of bytes, so that a piece can simply go on the end. For the others
// IsSelfAppend answers false.
bool Appendable(std::int16_t type) {
    switch (type & TypeMask) {
    case DT_BINARY:
    case DT_LONGBINARY:
    case DT_FIXCHAR:
    case DT_VARCHAR:
    case DT_LONGVARCHAR:
    case DT_STRING:
    case DT_NFIXCHAR:
    case DT_NVARCHAR:
    case DT_LONGNVARCHAR:
    case DT_NSTRING:
        return true;
    default:
        return false;
    }
}

bool IsBinary(std::int16_t type) {
    const int t = type & TypeMask;
    return t == DT_BINARY || t == DT_LONGBINARY;
}

} // namespace

bool IsSelfAppend(const Statement& st) {
    const auto& tr = st.Tr;
    // Two parameters are required: the variable's own old value first, then the piece, which
    // AppendToVariable reads as params[1].
    if (tr.kind != sql::StatementKind::SetVariable || tr.params.size() != 2) return false;
    if (tr.params[0].kind != sql::HostRef::ConnectionVariable ||
        strcasecmp(tr.params[0].name.c_str(), tr.variable.name.c_str()) != 0)
        return false;
    // The SQL is compared without white space and in upper case, so "select ?1 || ?2" becomes
    // "SELECT?1||?2". An accepted text holds no literals, so dropping blanks cannot hide a
    // difference.
    std::string compact;
    for (char c : tr.sqlite_sql)
        if (!std::isspace(static_cast<unsigned char>(c)))
            compact += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // || reads NULL as empty: the front end writes each operand as coalesce(x, '').
    if (compact != "SELECT?1||?2" && compact != "SELECT(COALESCE(?1,''))||(COALESCE(?2,''))") return false;
    auto it = st.Conn.Variables.find(tr.variable.name);
    if (it == st.Conn.Variables.end() || !Appendable(it->second.Type.sqltype)) return false;
    // A NULL or numeric value has no bytes to extend and is refused; an empty text is accepted.
    const auto kind = it->second.Value.kind;
    return kind == types::ValueKind::Text || kind == types::ValueKind::Blob;
}

// Relies on IsSelfAppend having accepted the statement, since params[1] is read without checking
// the count. Each error return comes before the variable is touched, so a failed piece leaves its
// value as it was.
int AppendToVariable(Statement& st, const SQLDA* in, std::string& arg) {
    auto it = st.Conn.Variables.find(st.Tr.variable.name);
    if (it == st.Conn.Variables.end()) {
        arg = st.Tr.variable.name;
        return -260;
    }
    server::Variable& var = it->second;
    const sql::HostRef& ref = st.Tr.params[1];
    types::HostValue piece;
    const types::HostValue* source = &piece;
    if (ref.kind == sql::HostRef::ConnectionVariable) {
        auto other = st.Conn.Variables.find(ref.name);
        if (other == st.Conn.Variables.end()) {
            arg = ref.name;
            return -260;
        }
        // Only pointed to, so a long value in another variable is not copied first.
        source = &other->second.Value;
    } else {
        if (!in || in->sqld < 1 || in->sqln < 1) {
            arg.clear();
            return -188;
        }
        if (const int rc = types::LoadHostVar(in->sqlvar[0], piece); rc < 0) return rc;
        // For DT_VARIABLE the loaded bytes are a variable's name, and that variable's value is the
        // piece.
        if (piece.host_type == DT_VARIABLE && piece.kind != types::ValueKind::Null) {
            auto named = st.Conn.Variables.find(piece.bytes);
            if (named == st.Conn.Variables.end()) {
                arg = piece.bytes;
                return -260;
            }
            source = &named->second.Value;
        }
    }
    if (source->kind == types::ValueKind::Null) {
        // || reads NULL as the empty string: the value stays as it is (a NULL one becomes empty).
        if (var.Value.kind == types::ValueKind::Null)
            var.Value.kind = IsBinary(var.Type.sqltype) ? types::ValueKind::Blob : types::ValueKind::Text;
        return 0;
    }
    if (source->kind == types::ValueKind::Integer || source->kind == types::ValueKind::Real) {
        // Converted in a copy, so the source variable keeps its number: 42 added to "ab" gives
        // "ab42".
        types::HostValue text = *source;
        types::DeclaredType as_text;
        as_text.sqltype = DT_LONGVARCHAR;
        types::ConvertForColumn(text, as_text);
        var.Value.bytes += text.bytes;
    } else if (source == &var.Value) {
        // The copy fixes the bytes to add before the value grows: "ab" becomes "abab".
        var.Value.bytes += std::string(var.Value.bytes); // v || v
    } else {
        var.Value.bytes += source->bytes;
    }
    // The variable's declared type decides the kind, not the piece's: a binary piece added to a
    // VARCHAR leaves text.
    var.Value.kind = IsBinary(var.Type.sqltype) ? types::ValueKind::Blob : types::ValueKind::Text;
    return 0;
}

} // namespace asaengine::cursor
