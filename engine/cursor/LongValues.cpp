// SET v = v || :piece without copying what v already holds.
#include "engine/cursor/LongValues.h"

#include <sqlite3.h>
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <utility>
#include <vector>

#include "engine/sql/Tokenizer.h"

#include "engine/cursor/Statement.h"
#include "engine/server/Connection.h"

namespace asaengine::cursor {
namespace {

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
    if (tr.kind != sql::StatementKind::SetVariable || tr.params.size() != 2) return false;
    if (tr.params[0].kind != sql::HostRef::ConnectionVariable ||
        strcasecmp(tr.params[0].name.c_str(), tr.variable.name.c_str()) != 0)
        return false;
    std::string compact;
    for (char c : tr.sqlite_sql)
        if (!std::isspace(static_cast<unsigned char>(c)))
            compact += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (compact != "SELECT?1||?2") return false;
    auto it = st.Conn.Variables.find(tr.variable.name);
    if (it == st.Conn.Variables.end() || !Appendable(it->second.Type.sqltype)) return false;
    const auto kind = it->second.Value.kind;
    return kind == types::ValueKind::Text || kind == types::ValueKind::Blob;
}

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
        source = &other->second.Value;
    } else {
        if (!in || in->sqld < 1 || in->sqln < 1) {
            arg.clear();
            return -188;
        }
        if (const int rc = types::LoadHostVar(in->sqlvar[0], piece); rc < 0) return rc;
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
        // As in SQL, anything concatenated with NULL is NULL.
        var.Value = types::HostValue{};
        return 0;
    }
    if (source->kind == types::ValueKind::Integer || source->kind == types::ValueKind::Real) {
        types::HostValue text = *source;
        types::DeclaredType as_text;
        as_text.sqltype = DT_LONGVARCHAR;
        types::ConvertForColumn(text, as_text);
        var.Value.bytes += text.bytes;
    } else if (source == &var.Value) {
        var.Value.bytes += std::string(var.Value.bytes); // v || v
    } else {
        var.Value.bytes += source->bytes;
    }
    var.Value.kind = IsBinary(var.Type.sqltype) ? types::ValueKind::Blob : types::ValueKind::Text;
    return 0;
}

} // namespace asaengine::cursor

namespace asaengine::cursor {
namespace {

bool IsCharacter(std::int16_t type) {
    const int t = type & TypeMask;
    return t == DT_FIXCHAR || t == DT_VARCHAR || t == DT_LONGVARCHAR || t == DT_STRING || t == DT_NFIXCHAR ||
           t == DT_NVARCHAR || t == DT_LONGNVARCHAR || t == DT_NSTRING;
}

// The parameter number of a "?N" at token i of translated text, or 0.
int ParamAt(const std::vector<sql::Token>& t, std::size_t i) {
    if (i + 1 >= t.size() || t[i].type != sql::TokenType::Param || !t[i].text.empty()) return 0;
    if (t[i + 1].type != sql::TokenType::Number || t[i + 1].space_before) return 0;
    return std::atoi(t[i + 1].text.c_str());
}

bool IsName(const sql::Token& t) {
    return t.type == sql::TokenType::Word || t.type == sql::TokenType::Quoted;
}

// A possibly qualified name starting at token i: its last part, and i moved past it.
std::string NameAt(const std::vector<sql::Token>& t, std::size_t& i) {
    std::string name;
    while (i < t.size() && IsName(t[i])) {
        name = t[i++].text;
        if (i < t.size() && t[i].Is("."))
            ++i;
        else
            break;
    }
    return name;
}

class Targets {
public:
    Targets(const Statement& st, std::size_t params) : FTypes(params), FSt(st) {}

    void Find() {
        std::string ignored;
        if (sql::Tokenize(FSt.Tr.sqlite_sql, FT, ignored) != 0) return;
        using K = sql::StatementKind;
        std::string table;
        std::size_t i = 0;
        const K kind = FSt.Tr.kind;
        if (kind == K::Insert || kind == K::Update || kind == K::Delete) {
            const char* after = kind == K::Insert ? "INTO" : kind == K::Update ? "UPDATE" : "FROM";
            while (i < FT.size() && !FT[i].IsWord(after))
                ++i;
            if (kind == K::Update)
                while (i + 1 < FT.size() && (FT[i + 1].IsWord("OR") || FT[i + 1].IsWord("REPLACE") ||
                                             FT[i + 1].IsWord("IGNORE") || FT[i + 1].IsWord("ABORT")))
                    ++i;
            ++i;
            table = NameAt(FT, i);
        } else if (kind == K::Query) {
            table = FSt.TableName;
        }
        if (table.empty() || !LoadColumns(table)) return;
        if (kind == K::Insert) Insert(i);
        if (kind == K::Update) Update(i);
        Comparisons();
    }
    std::vector<types::DeclaredType> FTypes;

private:
    bool LoadColumns(const std::string& table) {
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(FSt.Conn.Db(), "SELECT name, type FROM pragma_table_info(?1)", -1, &q,
                               nullptr) != SQLITE_OK) {
            sqlite3_finalize(q);
            return false;
        }
        sqlite3_bind_text(q, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(q) == SQLITE_ROW) {
            const auto* n = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(q, 1));
            FColumns.emplace_back(n ? n : "", types::ParseDeclaredType(t ? t : ""));
        }
        sqlite3_finalize(q);
        return !FColumns.empty();
    }
    const types::DeclaredType* Column(const std::string& name) const {
        for (const auto& [n, type] : FColumns)
            if (strcasecmp(n.c_str(), name.c_str()) == 0) return &type;
        return nullptr;
    }
    void Set(int param, const types::DeclaredType* type) {
        if (!type || param < 1 || static_cast<std::size_t>(param) > FTypes.size()) return;
        auto& slot = FTypes[static_cast<std::size_t>(param - 1)];
        if (slot.sqltype == 0) slot = *type;
    }
    // The parameter that makes up a whole item from token i up to a top-level ',' or ')' (or a
    // word that ends the item, for SET lists); i moves to that end.
    int WholeItem(std::size_t& i, bool words_end) {
        const std::size_t from = i;
        int depth = 0;
        for (; i < FT.size(); ++i) {
            if (FT[i].Is("("))
                ++depth;
            else if (FT[i].Is(")")) {
                if (depth == 0) break;
                --depth;
            } else if (depth == 0 && (FT[i].Is(",") || (words_end && FT[i].type == sql::TokenType::Word)))
                break;
        }
        return i == from + 2 ? ParamAt(FT, from) : 0;
    }
    void Insert(std::size_t i) {
        std::vector<const types::DeclaredType*> into;
        if (i < FT.size() && FT[i].Is("(")) {
            for (++i; i < FT.size() && !FT[i].Is(")"); ++i)
                if (IsName(FT[i])) into.push_back(Column(FT[i].text));
            ++i;
        } else {
            for (const auto& c : FColumns)
                into.push_back(&c.second);
        }
        if (i >= FT.size() || !FT[i].IsWord("VALUES")) return;
        ++i;
        while (i < FT.size() && FT[i].Is("(")) {
            ++i;
            for (std::size_t k = 0; i < FT.size(); ++k) {
                const int p = WholeItem(i, false);
                if (k < into.size()) Set(p, into[k]);
                if (i >= FT.size() || FT[i].Is(")")) break;
                ++i; // the comma
            }
            ++i; // the closing parenthesis
            if (i < FT.size() && FT[i].Is(",")) ++i;
        }
    }
    void Update(std::size_t i) {
        while (i < FT.size() && !FT[i].IsWord("SET"))
            ++i;
        ++i;
        while (i < FT.size()) {
            const std::string column = NameAt(FT, i);
            if (column.empty() || i >= FT.size() || !FT[i].Is("=")) return;
            ++i;
            Set(WholeItem(i, true), Column(column));
            if (i >= FT.size() || !FT[i].Is(",")) return;
            ++i;
        }
    }
    void Comparisons() {
        static const char* const kOps[] = {"=", "<>", "!=", "<", ">", "<=", ">="};
        auto is_op = [](const sql::Token& t) {
            if (t.IsWord("LIKE")) return true;
            for (const char* op : kOps)
                if (t.Is(op)) return true;
            return false;
        };
        // What may follow a value that stands alone on its side of a comparison.
        auto ends = [&](std::size_t j) {
            return j >= FT.size() || FT[j].Is(")") || FT[j].Is(",") || FT[j].type == sql::TokenType::Word;
        };
        for (std::size_t i = 1; i + 1 < FT.size(); ++i) {
            if (!is_op(FT[i])) continue;
            if (IsName(FT[i - 1])) {
                const int p = ParamAt(FT, i + 1);
                if (p && ends(i + 3)) Set(p, Column(FT[i - 1].text));
            }
            if (i >= 2 && i + 1 < FT.size() && IsName(FT[i + 1])) {
                const int p = ParamAt(FT, i - 2);
                if (p && (i + 2 >= FT.size() || !FT[i + 2].Is("."))) Set(p, Column(FT[i + 1].text));
            }
        }
    }

    const Statement& FSt;
    std::vector<sql::Token> FT;
    std::vector<std::pair<std::string, types::DeclaredType>> FColumns;
};

} // namespace

void AdaptToTarget(const Statement& st, std::size_t param, types::HostValue& value) {
    if (value.kind != types::ValueKind::Text && value.kind != types::ValueKind::Blob) return;
    Targets targets(st, st.Tr.params.size());
    targets.Find();
    if (param >= targets.FTypes.size()) return;
    const std::int16_t type = targets.FTypes[param].sqltype;
    if (type == 0) return;
    if (IsCharacter(type))
        value.kind = types::ValueKind::Text;
    else if (IsBinary(type))
        value.kind = types::ValueKind::Blob;
}

} // namespace asaengine::cursor
