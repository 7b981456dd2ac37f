// Parameter targets: the declared types behind sql::HostRef's target columns, and the conversion
// of bound values into them.
#include "engine/cursor/ParamTypes.h"

#include <sqlite3.h>

#include <cctype>
#include <cstddef>
#include <utility>

#include "engine/sql/Tokenizer.h"

namespace asaengine::cursor {

namespace {

struct TableColumns {
    std::string table;
    std::vector<std::pair<std::string, types::DeclaredType>> columns; // in the table's order
};

// The table's columns in their order; empty when there is no such table (or view).
void ReadColumns(sqlite3* db, TableColumns& out) {
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, type FROM pragma_table_info(?1) ORDER BY cid", -1, &q,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(q);
        return;
    }
    sqlite3_bind_text(q, 1, out.table.data(), static_cast<int>(out.table.size()), SQLITE_STATIC);
    while (sqlite3_step(q) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
        const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(q, 1));
        std::string text = type ? type : "";
        for (char& ch : text)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // A UNIQUEIDENTIFIER's values, sent as 16 bytes or as text, are kept as its text form.
        out.columns.emplace_back(name ? name : "", types::ParseDeclaredType(text));
    }
    sqlite3_finalize(q);
}

bool IsCharacter(int t) {
    return t == DT_FIXCHAR || t == DT_VARCHAR || t == DT_LONGVARCHAR || t == DT_STRING || t == DT_NFIXCHAR ||
           t == DT_NVARCHAR || t == DT_LONGNVARCHAR || t == DT_NSTRING;
}
bool IsBinary(int t) {
    return t == DT_BINARY || t == DT_LONGBINARY;
}
bool IsDateTime(int t) {
    return t == DT_DATE || t == DT_TIME || t == DT_TIMESTAMP || t == DT_TIMESTAMP_STRUCT;
}

} // namespace

std::vector<ParamTarget> ResolveParamTargets(sqlite3* db, const std::vector<sql::HostRef>& params) {
    std::vector<ParamTarget> out;
    std::vector<TableColumns> tables; // the few tables one statement names
    for (std::size_t k = 0; k < params.size(); ++k) {
        const sql::HostRef& ref = params[k];
        if (ref.target_use == sql::HostRef::NoTarget || ref.target_table.empty()) continue;
        TableColumns* cols = nullptr;
        for (auto& t : tables)
            if (sql::EqualsNoCase(t.table, ref.target_table)) cols = &t;
        if (!cols) {
            tables.emplace_back();
            cols = &tables.back();
            cols->table = ref.target_table;
            ReadColumns(db, *cols);
        }
        const std::pair<std::string, types::DeclaredType>* column = nullptr;
        if (ref.target_column.empty()) {
            if (ref.target_ordinal >= 1 &&
                static_cast<std::size_t>(ref.target_ordinal) <= cols->columns.size())
                column = &cols->columns[static_cast<std::size_t>(ref.target_ordinal - 1)];
        } else {
            for (const auto& c : cols->columns)
                if (sql::EqualsNoCase(c.first, ref.target_column)) column = &c;
        }
        // A type SQL Anywhere does not know (domain 0) came from SQLite's affinity guess: left alone.
        if (!column || column->second.sqltype == 0 || column->second.domain_id == 0) continue;
        if (out.empty()) out.resize(params.size());
        out[k].type = column->second;
        out[k].use = ref.target_use;
        out[k].column = column->first;
    }
    return out;
}

int ConvertForTarget(const ParamTarget& target, types::HostValue& value) {
    if (value.kind == types::ValueKind::Null || target.type.sqltype == 0) return 0;
    const int t = target.type.sqltype & TypeMask;
    switch (target.use) {
    case sql::HostRef::Stored:
        return types::ConvertForColumn(value, target.type);
    case sql::HostRef::Compared:
        if (IsCharacter(t) || IsBinary(t)) return types::ConvertForColumn(value, target.type);
        if (!IsDateTime(t) || value.kind != types::ValueKind::Text) return 0; // numbers compare by affinity
        if (t == DT_DATE) {
            // A date column compared with a moment of a day: both as timestamps (the date its
            // midnight), so that nothing of the time is cut away.
            types::DeclaredType stamp = target.type;
            stamp.sqltype = DT_TIMESTAMP;
            if (const int rc = types::ConvertForColumn(value, stamp); rc != 0) return rc;
            if (value.bytes.size() == 19 && value.bytes.compare(10, 9, " 00:00:00") == 0)
                value.bytes.resize(10);
            return 0;
        }
        return types::ConvertForColumn(value, target.type);
    case sql::HostRef::Pattern:
        return IsCharacter(t) ? types::ConvertForColumn(value, target.type) : 0;
    case sql::HostRef::NoTarget:
        break;
    }
    return 0;
}

} // namespace asaengine::cursor
