// Preparing, describing and binding statements.
#include "engine/cursor/Statement.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "engine/abi/Structures.h"
#include "engine/cursor/Calls.h"
#include "engine/proc/Functions.h"
#include "engine/server/Connection.h"

namespace asaengine::cursor {

void SetSqlName(SQLNAME& n, std::string_view name) {
    const std::size_t len = std::min(name.size(), sizeof n.data);
    std::memset(n.data, 0, sizeof n.data);
    if (len > 0) std::memcpy(n.data, name.data(), len);
    n.length = static_cast<std::int16_t>(len);
}

Statement::~Statement() {
    for (auto*& d : FDerived) sqlite3_finalize(d);
    sqlite3_finalize(Stmt);
}

int Statement::Prepare(std::string_view text, std::string& arg) {
    const int rc = PrepareText(text, arg);
    if (rc < 0) Conn.Globals.Error = rc; // @@error: a statement that cannot run failed too
    return rc;
}

int Statement::PrepareText(std::string_view text, std::string& arg) {
    Text = std::string(text);
    if (const int rc = Conn.Translate(text, Tr, arg); rc != 0) return rc;
    FInputs = static_cast<int>(std::count_if(Tr.params.begin(), Tr.params.end(), [](const sql::HostRef& r) {
        return r.kind != sql::HostRef::ConnectionVariable;
    }));
    if (Tr.sqlite_sql.empty()) return 0;
    const char* tail = nullptr;
    auto prepare = [&]() {
        if (!Conn.Access)
            return sqlite3_prepare_v3(Conn.Db(), Tr.sqlite_sql.c_str(), static_cast<int>(Tr.sqlite_sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &Stmt, &tail);
        FCheckedVersion = Conn.Access->Version();
        return Conn.Access->Prepare(Tr.sqlite_sql, Tr, Conn.EffectiveUser(), &Stmt, arg);
    };
    int rc = prepare();
    if (rc == SQLE_PERMISSION_DENIED) return rc;
    // A stored function is made known to SQLite on this connection the first time a text names it.
    if (rc != SQLITE_OK && proc::DefineMissingFunction(Conn)) {
        rc = prepare();
        if (rc == SQLE_PERMISSION_DENIED) return rc;
    }
    if (rc != SQLITE_OK) return Conn.Fail(rc, arg);
    if (!Stmt) {
        arg.clear();
        return -130;
    }
    Targets = ResolveParamTargets(Conn.Db(), Tr.params);
    if (IsQuery()) DescribeColumns();
    return 0;
}

int Statement::CheckAccess(std::string& arg) {
    if (!Conn.Access || !Stmt) return 0;
    return Conn.Access->Recheck(Tr.sqlite_sql, Tr, Conn.EffectiveUser(), FCheckedVersion, arg);
}

void Statement::DescribeColumns() {
    const int n = sqlite3_column_count(Stmt);
    Columns.assign(static_cast<std::size_t>(n), Column{});
    bool needs_peek = false;
    std::string table;
    bool one_table = n > 0;
    for (int i = 0; i < n; ++i) {
        Column& c = Columns[static_cast<std::size_t>(i)];
        if (const char* nm = sqlite3_column_name(Stmt, i)) c.Name = nm;
        const char* decl = sqlite3_column_decltype(Stmt, i);
        const char* tab = sqlite3_column_table_name(Stmt, i);
        const char* origin = sqlite3_column_origin_name(Stmt, i);
        const char* dbname = sqlite3_column_database_name(Stmt, i);
        if (tab) c.Table = tab;
        if (decl && *decl) c.Type = types::ParseDeclaredType(decl);
        if (c.Type.sqltype == 0) needs_peek = true;
        if (tab && origin) {
            int notnull = 0, pk = 0, autoinc = 0;
            if (sqlite3_table_column_metadata(Conn.Db(), dbname, tab, origin, nullptr, nullptr, &notnull, &pk,
                                              &autoinc) == SQLITE_OK)
                c.Nullable = notnull == 0 && !(pk && autoinc);
        }
        if (!tab) one_table = false;
        else if (table.empty()) table = tab;
        else if (table != tab) one_table = false;
    }
    if (one_table) TableName = table;
    if (needs_peek) {
        // Expressions have no declared type: their first value tells what they produce. Parameters
        // are unbound (NULL) for the look, which does not change the kind of value a column yields.
        proc::DescribeOnly look; // stored functions answer without running their bodies
        const bool row = sqlite3_step(Stmt) == SQLITE_ROW;
        for (int i = 0; i < n; ++i) {
            Column& c = Columns[static_cast<std::size_t>(i)];
            if (c.Type.sqltype != 0) continue;
            types::ValueKind kind = types::ValueKind::Null;
            std::size_t len = 0;
            if (row) {
                const auto v = types::ViewColumn(Stmt, i);
                kind = v.kind;
                len = v.n;
            }
            c.Type = types::TypeOfExpression(kind, len);
        }
        sqlite3_reset(Stmt);
    }
}

int Statement::LoadInputs(const SQLDA* in, std::string& arg) {
    Values.resize(Tr.params.size());
    int next = 0;
    for (std::size_t k = 0; k < Tr.params.size(); ++k) {
        const sql::HostRef& ref = Tr.params[k];
        types::HostValue& v = Values[k];
        v = types::HostValue{};
        std::string varname;
        if (ref.kind == sql::HostRef::ConnectionVariable) {
            varname = ref.name;
        } else {
            if (!in || next >= in->sqld || next >= in->sqln) {
                arg.clear();
                return -188;
            }
            const int rc = types::LoadHostVar(in->sqlvar[next++], v);
            if (rc < 0) return rc;
            if (v.host_type == DT_VARIABLE) varname = v.bytes;
        }
        if (!varname.empty()) {
            auto it = Conn.Variables.find(varname);
            if (it == Conn.Variables.end()) {
                arg = varname;
                return -260;
            }
            v = it->second.Value;
        }
        // Converted here, once per execution: BindValues may bind the same values for every row.
        if (!Targets.empty())
            if (const int rc = ConvertForTarget(Targets[k], v); rc != 0) {
                arg = Targets[k].column;
                return rc;
            }
        types::KeepUnsignedValue(v, Targets.empty() ? types::DeclaredType{} : Targets[k].type);
    }
    return 0;
}

int Statement::BindValues(sqlite3_stmt* st, std::string& arg) const {
    for (std::size_t k = 0; k < Values.size(); ++k) {
        const int rc = types::BindValue(st, static_cast<int>(k + 1), Values[k]);
        if (rc != 0) {
            arg = std::to_string(k + 1);
            return rc;
        }
    }
    return 0;
}

void Statement::DescribeOutput(SQLDA* da) const {
    if (!da) return;
    if (Tr.kind == sql::StatementKind::Call) return DescribeCallOutput(*this, da);
    const int n = static_cast<int>(Columns.size());
    da->sqld = static_cast<std::int16_t>(n);
    for (int i = 0; i < n && i < da->sqln; ++i) {
        SQLVAR& v = da->sqlvar[i];
        types::DescribeVar(Columns[static_cast<std::size_t>(i)].Type, Columns[static_cast<std::size_t>(i)].Nullable, v);
        SetSqlName(v.sqlname, Columns[static_cast<std::size_t>(i)].Name);
    }
}

void Statement::DescribeInput(SQLDA* da) const {
    if (!da) return;
    if (Tr.kind == sql::StatementKind::Call) return DescribeCallInput(*this, da);
    da->sqld = static_cast<std::int16_t>(FInputs);
    int i = 0;
    for (const auto& ref : Tr.params) {
        if (ref.kind == sql::HostRef::ConnectionVariable) continue;
        if (i >= da->sqln) break;
        SQLVAR& v = da->sqlvar[i++];
        // The places of a statement have no declared type here: they take text, which converts
        // to whatever the statement compares or stores them with.
        v.sqltype = static_cast<std::int16_t>(DT_STRING | DT_NULLABLE);
        v.sqllen = 32767;
        SetSqlName(v.sqlname, ref.name);
        if (v.sqlind) *v.sqlind = 0;
    }
}

void Statement::DescribeNames(SQLDA* da) const {
    if (!da) return;
    const int n = static_cast<int>(Columns.size());
    for (int i = 0; i < n && i < da->sqld && i < da->sqln; ++i) {
        SQLVAR& v = da->sqlvar[i];
        const std::string& name = Columns[static_cast<std::size_t>(i)].Name;
        types::ValueView view;
        view.kind = types::ValueKind::Text;
        view.p = name.data();
        view.n = name.size();
        types::StoreValue(view, types::DeclaredType{}, v);
    }
}

sqlite3_stmt* Statement::Derived(int which, const std::string& sql) {
    if (!FDerived[which]) {
        if (sqlite3_prepare_v3(Conn.Db(), sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                               &FDerived[which], nullptr) != SQLITE_OK) {
            sqlite3_finalize(FDerived[which]);
            FDerived[which] = nullptr;
        }
    }
    return FDerived[which];
}

} // namespace asaengine::cursor
