// Preparing, describing and binding statements.
#include "engine/cursor/Statement.h"

#include <sqlite3.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/abi/Structures.h"
#include "engine/cursor/Calls.h"
#include "engine/proc/StaticTypes.h"
#include "engine/proc/Catalog.h"
#include "engine/sql/Tokenizer.h"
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
    Conn.ForgetInsertStatement(Stmt);
    sqlite3_finalize(Stmt);
}

namespace {

// Whether SQLite text reads a query anywhere: the word SELECT outside literals and quoted names.
bool ReadsQuery(std::string_view sql) {
    for (std::size_t i = 0; i < sql.size();) {
        const char c = sql[i];
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : c;
            const auto end = sql.find(close, i + 1);
            if (end == std::string_view::npos) return true; // not understood: assume the worst
            i = end + 1;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t j = i;
            while (j < sql.size() &&
                   (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '_' || sql[j] == '$'))
                ++j;
            if (j - i == 6 && strncasecmp(sql.data() + i, "SELECT", 6) == 0) return true;
            i = j;
            continue;
        }
        ++i;
    }
    return false;
}

} // namespace

int Statement::Prepare(std::string_view text, std::string& arg) {
    const int rc = PrepareText(text, arg);
    if (rc < 0) Conn.Globals.Error = rc; // @@error: a statement that cannot run failed too
    return rc;
}

int Statement::PrepareText(std::string_view text, std::string& arg) {
    Text = std::string(text);
    FLookCode = 0;
    FLookArg.clear();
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
        // The permissions' version cannot be read: the storage failed, and SQLite may have given
        // up the transaction with it. A second read that works would hide why.
        if (FCheckedVersion < 0)
            if (const int e = Conn.Access->VersionError() != 0 ? Conn.Access->VersionError()
                                                               : sqlite3_extended_errcode(Conn.Db());
                e != SQLITE_OK && e != SQLITE_ROW && e != SQLITE_DONE)
                return e;
        return Conn.Access->Prepare(Tr.sqlite_sql, Tr, Conn.EffectiveUser(), &Stmt, arg);
    };
    int rc = prepare();
    if (rc == SQLE_PERMISSION_DENIED) return rc;
    if (const int primary = rc & 0xff;
        primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_NOMEM)
        return Conn.Fail(rc, arg); // not a function to define: the storage failed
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
    Bounded = Tr.kind == sql::StatementKind::Insert && !ReadsQuery(Tr.sqlite_sql);
    FDivisions.clear();
    FUnsignedTexts.clear();
    FDateTexts.clear();
    if (IsQuery()) {
        DescribeColumns();
        Shape = proc::ShapeOfQuery(Text);
    } else if ((Tr.kind == sql::StatementKind::Update || Tr.kind == sql::StatementKind::Delete) &&
               Text.find('/') != std::string::npos) {
        // A change computes and chooses its rows with the same arithmetic as a query.
        proc::TypeSources sources = Sources();
        sources.divisions = &FDivisions;
        proc::FindChangeDivisions(Text, sources);
    }
    if (!FDivisions.empty() || !FUnsignedTexts.empty() || !FDateTexts.empty()) {
        // Divisions of exact numerics run as decimal divisions, UNSIGNED BIGINT columns converted
        // to text as their digits and dates converted to text by the connection's pictures: the
        // text once more, with them.
        auto scale_of = [this](std::size_t offset) {
            for (const auto& [at, scale] : FDivisions)
                if (at == offset) return scale;
            return -1;
        };
        auto unsigned_text = [this](std::size_t offset) {
            return std::find(FUnsignedTexts.begin(), FUnsignedTexts.end(), offset) != FUnsignedTexts.end();
        };
        auto date_text = [this](std::size_t begin, std::size_t& end) {
            for (const auto& d : FDateTexts)
                if (d.begin == begin) {
                    end = d.end;
                    return d.kind;
                }
            return char{0};
        };
        sql::Translation exact;
        std::string a;
        sqlite3_stmt* st = nullptr;
        if (Conn.Translate(text, exact, a, scale_of, unsigned_text, date_text) == 0 &&
            exact.params.size() == Tr.params.size()) {
            int prc = Conn.Access ? Conn.Access->Prepare(exact.sqlite_sql, exact, Conn.EffectiveUser(), &st, a)
                                  : sqlite3_prepare_v3(Conn.Db(), exact.sqlite_sql.c_str(),
                                                       static_cast<int>(exact.sqlite_sql.size()),
                                                       SQLITE_PREPARE_PERSISTENT, &st, nullptr);
            NoteLookFailure(prc);
            if (prc == SQLITE_OK && st && sqlite3_column_count(st) == static_cast<int>(Columns.size())) {
                Conn.ForgetInsertStatement(Stmt);
                sqlite3_finalize(Stmt);
                Stmt = st;
                st = nullptr;
                Tr = std::move(exact);
            }
        }
        sqlite3_finalize(st);
    }
    if (FLookCode != 0) {
        arg = FLookArg;
        return FLookCode;
    }
    // A cancel that arrived while the statement was prepared ends the request like any other.
    if (Conn.Request && Conn.Request->Cancel.load()) {
        arg.clear();
        return -299;
    }
    return 0;
}

int Statement::CheckAccess(std::string& arg, unsigned* hold) {
    if (hold) *hold = 0;
    if (!Conn.Access || !Stmt) return 0;
    const int rc = Conn.Access->Recheck(Tr.sqlite_sql, Tr, Conn.EffectiveUser(), FCheckedVersion, arg, hold);
    return rc > 0 ? Conn.Fail(rc, arg) : rc;
}

namespace {

// A statement prepared for a look only; finalized with it.
struct Look {
    sqlite3_stmt* st = nullptr;
    ~Look() { sqlite3_finalize(st); }
};

// Whether a query has branches (a set operator at its top level), whose columns take the type the
// branches meet in rather than the first branch's declarations.
bool Compound(std::string_view text) {
    std::vector<sql::Token> tokens;
    std::string a;
    if (sql::Tokenize(text, tokens, a) != 0) return false;
    int depth = 0;
    for (const auto& t : tokens) {
        if (t.Is("(")) ++depth;
        else if (t.Is(")")) --depth;
        else if (depth == 0 && (t.IsWord("UNION") || t.IsWord("EXCEPT") || t.IsWord("INTERSECT") || t.IsWord("MINUS")))
            return true;
    }
    return false;
}

bool Cancelled(const server::Connection& conn) { return conn.Request && conn.Request->Cancel.load(); }

} // namespace

bool IsCompoundQuery(std::string_view text) {
    return Compound(text);
}

bool Statement::PrepareLook(const std::string& sa_text, sqlite3_stmt*& st) {
    sql::Translation tr;
    std::string a;
    if (Conn.Translate(sa_text, tr, a) != 0 || tr.kind != sql::StatementKind::Query || tr.sqlite_sql.empty())
        return false;
    // A look reads only what the statement itself reads, and is judged by the same rules.
    auto prepare = [&]() {
        if (Conn.Access) return Conn.Access->Prepare(tr.sqlite_sql, tr, Conn.EffectiveUser(), &st, a);
        return sqlite3_prepare_v2(Conn.Db(), tr.sqlite_sql.c_str(), static_cast<int>(tr.sqlite_sql.size()), &st,
                                  nullptr);
    };
    int rc = prepare();
    if (rc != SQLITE_OK && rc != SQLE_PERMISSION_DENIED && proc::DefineMissingFunction(Conn)) {
        sqlite3_finalize(st);
        st = nullptr;
        rc = prepare();
    }
    NoteLookFailure(rc);
    if (rc != SQLITE_OK || !st) {
        sqlite3_finalize(st);
        st = nullptr;
        return false;
    }
    return true;
}

void Statement::NoteLookFailure(int rc) {
    if (rc <= 0 || rc == SQLITE_ROW || rc == SQLITE_DONE || (rc & 0xff) == SQLITE_ERROR || FLookCode != 0) return;
    FLookCode = Conn.Fail(rc, FLookArg);
}

types::DeclaredType Statement::LookAtFirstValue(const std::string& sa_text) {
    Look look;
    types::ValueView v;
    if (!Cancelled(Conn) && PrepareLook(sa_text, look.st) && sqlite3_column_count(look.st) >= 1) {
        proc::DescribeOnly quiet; // stored functions answer without running their bodies
        const int rc = sqlite3_step(look.st);
        if (rc == SQLITE_ROW) v = types::ViewColumn(look.st, 0);
        else NoteLookFailure(rc);
        if (v.kind != types::ValueKind::Null) return types::TypeOfExpression(v.kind, v.n);
    }
    return types::TypeOfExpression(types::ValueKind::Null);
}

proc::TypeSources Statement::Sources() {
    proc::TypeSources sources;
    sources.columns = [this](const std::string& with, const std::string& from, const std::vector<proc::ColumnRef>& refs,
                             std::vector<std::optional<types::DeclaredType>>& out) {
        // The references over the query's FROM, prepared and never stepped: SQLite resolves each
        // name in its scope and reports the declared type of the column it reads.
        auto probe = [&](std::size_t from_ref, std::size_t to_ref) {
            std::string text = with + "SELECT ";
            for (std::size_t k = from_ref; k < to_ref; ++k) text += (k > from_ref ? ", " : "") + refs[k].text;
            text += " " + from;
            Look look;
            if (!PrepareLook(text, look.st) || sqlite3_column_count(look.st) != static_cast<int>(to_ref - from_ref))
                return false;
            for (std::size_t k = from_ref; k < to_ref; ++k) {
                const char* decl = sqlite3_column_decltype(look.st, static_cast<int>(k - from_ref));
                if (decl && *decl) out[k] = types::ParseDeclaredType(decl);
            }
            return true;
        };
        if (!probe(0, refs.size()))
            for (std::size_t k = 0; k < refs.size(); ++k) probe(k, k + 1);
    };
    sources.first_value = [this](const std::string& with, const std::string& from,
                                 const proc::ColumnRef& ref) -> std::optional<types::DeclaredType> {
        // The first row of the FROM clause alone (no condition, no grouping) shows its kind.
        if (Conn.Variables.count(ref.text)) return std::nullopt;
        return LookAtFirstValue(with + "SELECT " + ref.text + " " + from + " LIMIT 1");
    };
    sources.view_text = [this](std::string_view name) -> std::string {
        // The view as its creator wrote it, else SQLite's text of it (the engine's own views).
        for (const char* sql : {"SELECT source FROM main.sa_object WHERE type = 'view' AND name = ?1 COLLATE NOCASE",
                                "SELECT sql FROM sqlite_master WHERE type = 'view' AND name = ?1 COLLATE NOCASE"}) {
            Look look;
            if (const int rc = sqlite3_prepare_v2(Conn.Db(), sql, -1, &look.st, nullptr); rc != SQLITE_OK) {
                NoteLookFailure(rc);
                continue;
            }
            sqlite3_bind_text(look.st, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
            const int rc = sqlite3_step(look.st);
            if (rc == SQLITE_ROW) {
                if (const auto* t = sqlite3_column_text(look.st, 0)) return reinterpret_cast<const char*>(t);
            } else {
                NoteLookFailure(rc);
            }
        }
        return {};
    };
    sources.variable = [this](std::string_view name) -> std::optional<types::DeclaredType> {
        auto it = Conn.Variables.find(std::string(name));
        if (it == Conn.Variables.end() || it->second.Type.sqltype == 0) return std::nullopt;
        return it->second.Type;
    };
    sources.domain_type = [this](std::string_view name) { return proc::DomainType(Conn.Db(), name); };
    sources.function = [this](std::string_view name) -> std::optional<types::DeclaredType> {
        std::shared_ptr<const proc::Definition> def;
        std::string a;
        if (proc::FindDefinition(Conn.Db(), name, "", Conn.UserId(), def, a) != 0 || !def || !def->is_function ||
            def->returns.sqltype == 0)
            return std::nullopt;
        return def->returns;
    };
    return sources;
}

void Statement::TypeExpressions() {
    proc::TypeSources sources = Sources();
    FDivisions.clear();
    sources.divisions = &FDivisions;
    FUnsignedTexts.clear();
    sources.unsigned_texts = &FUnsignedTexts;
    FDateTexts.clear();
    sources.date_texts = &FDateTexts;
    const auto typed = proc::TypeQueryColumns(Text, static_cast<int>(Columns.size()), sources);
    for (std::size_t i = 0; i < Columns.size() && i < typed.size(); ++i) {
        Column& c = Columns[i];
        if (typed[i].compound && typed[i].type) c.Type = *typed[i].type;
        if (c.Type.sqltype != 0) continue;
        if (typed[i].type) c.Type = *typed[i].type;
        else if (!typed[i].probe.empty()) c.Type = LookAtFirstValue(typed[i].probe);
        else c.Type = types::TypeOfExpression(types::ValueKind::Null);
    }
}

namespace {

// Whether a text may hold a conversion to text (CAST, CONVERT, STRING or ||); a cheap look.
bool MayConvertToText(const std::string& text) {
    return text.find("||") != std::string::npos || strcasestr(text.c_str(), "cast") ||
           strcasestr(text.c_str(), "convert") || strcasestr(text.c_str(), "string");
}

} // namespace

void Statement::DescribeColumns() {
    const int n = sqlite3_column_count(Stmt);
    Columns.assign(static_cast<std::size_t>(n), Column{});
    bool needs_typing = false;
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
        if (c.Type.sqltype == 0) needs_typing = true;
        // Branches meet in one type; a division may be one of exact numerics and a conversion to
        // text may take an UNSIGNED BIGINT column (in any clause).
        if (i == 0 && !needs_typing)
            needs_typing = Compound(Text) || Text.find('/') != std::string::npos || MayConvertToText(Text);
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
    if (needs_typing) TypeExpressions();
}

void Statement::Unbind() {
    if (Stmt) sqlite3_clear_bindings(Stmt);
    FBoundInPlace = false;
}

int Statement::LoadInputs(const SQLDA* in, std::string& arg) {
    // Stmt may point into the values about to change.
    if (FBoundInPlace) Unbind();
    Values.resize(Tr.params.size());
    int next = 0;
    for (std::size_t k = 0; k < Tr.params.size(); ++k) {
        const sql::HostRef& ref = Tr.params[k];
        // Every path below sets the whole value (LoadHostVar clears it first), so that the text
        // of the last execution keeps its storage for this one's.
        types::HostValue& v = Values[k];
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

int Statement::BindValues(sqlite3_stmt* st, std::string& arg) {
    const bool own = st == Stmt && st != nullptr;
    if (own) FBoundInPlace = true;
    for (std::size_t k = 0; k < Values.size(); ++k) {
        const int rc = types::BindValue(st, static_cast<int>(k + 1), Values[k], /*copy=*/!own);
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
