// GRANT and REVOKE of privileges, EXECUTE, groups and authorities, and the login policy
// statements (CREATE / ALTER / DROP LOGIN POLICY, ALTER USER). They are lifted into Translation
// fields; the catalog carries them out. GRANT CONNECT and the single-authority forms stay with
// TranslateUser.
#include <algorithm>
#include <cctype>

#include "engine/sql/Statements.h"

namespace asaengine::sql::detail {

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char matters: a byte above 127 may be a negative char, and std::tolower
    // has undefined behaviour for negative values other than EOF.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// name [, name ...]
bool NameList(Reader& r, std::vector<std::string>& out) {
    // A comma commits the list to another name, so a trailing comma fails. Names read before a
    // failure stay in out.
    std::string n;
    if (!r.Name(n)) return false;
    out.push_back(n);
    while (r.AcceptOp(",")) {
        if (!r.Name(n)) return false;
        out.push_back(n);
    }
    return true;
}

// ( column [, column ...] )
bool ColumnList(Reader& r, std::vector<std::string>& out) {
    // No parenthesis means no column list, which is a success that leaves out untouched. An empty
    // pair "()" fails, because NameList needs at least one name.
    if (!r.AcceptOp("(")) return true;
    if (!NameList(r, out)) return false;
    return r.AcceptOp(")");
}

// Serves both as the expansion of ALL and as the list of accepted words, so an entry added here
// changes both.
constexpr std::string_view kTablePrivileges[] = {"SELECT", "INSERT", "UPDATE",
                                                 "DELETE", "ALTER",  "REFERENCES"};

// Reads the comma-separated privileges and stops at the first token after them, which the caller
// expects to be ON. The form is written only for EXECUTE; table privileges leave it as it was.
int ReadPrivileges(Reader& r, Translation::Grant& g, std::string& message_arg) {
    do {
        const Token* t = r.Peek();
        if (!t || t->type != TokenType::Word) return r.Error(message_arg);
        const std::string word = UpperCase(t->text);
        ++r.pos;
        if (word == "ALL") {
            r.Accept("PRIVILEGES");
            // ALL becomes six entries without columns. Nothing removes duplicates: "ALL, SELECT"
            // gives seven entries, with SELECT twice.
            for (std::string_view p : kTablePrivileges)
                g.privileges.push_back({std::string(p), {}});
            // In a do-while, continue still evaluates the condition, so a comma after ALL is
            // consumed and the list goes on.
            continue;
        }
        if (word == "EXECUTE") {
            // Adds no privilege entry, which lets the check after the loop catch a mix in either
            // order: "EXECUTE, SELECT" and "SELECT, EXECUTE" both fail.
            g.form = Translation::Grant::Execute;
            continue;
        }
        if (std::find(std::begin(kTablePrivileges), std::end(kTablePrivileges), word) ==
            std::end(kTablePrivileges)) {
            // Puts the reader back on the unknown word, so that Error is called with the position
            // at the word it rejects.
            --r.pos;
            return r.Error(message_arg);
        }
        Translation::Grant::Privilege p{word, {}};
        // Column lists belong to SELECT, UPDATE and REFERENCES only.
        if (word == "SELECT" || word == "UPDATE" || word == "REFERENCES") {
            // Commas inside the parentheses are consumed here, so the outer loop sees only those
            // between privileges: "SELECT (a, b), UPDATE" gives SELECT with a and b, then UPDATE
            // with no columns.
            if (!ColumnList(r, p.columns)) return r.Error(message_arg);
        }
        g.privileges.push_back(std::move(p));
    } while (r.AcceptOp(","));
    // EXECUTE stands alone: it is the privilege of procedures, the others are those of tables.
    if (g.form == Translation::Grant::Execute && !g.privileges.empty()) return r.Error(message_arg);
    return 0;
}

} // namespace

// Returns 0 only when the whole statement was read; after a failure out may be partly filled.
// Lists are appended to and the form is not always set, so out must come in fresh. For example,
// "REVOKE SELECT (a) ON TABLE o.t FROM u" gives revoke, SELECT with column a, owner o, object t
// and grantee u.
int TranslatePermission(Reader& r, Translation& out, std::string& message_arg) {
    out.kind = StatementKind::Permission;
    Translation::Grant& g = out.grant;
    g.revoke = r.Accept("REVOKE");
    if (!g.revoke && !r.Accept("GRANT")) return SQLE_INVALID_STATEMENT_CODE;
    const char* preposition = g.revoke ? "FROM" : "TO";
    if (r.Accept("MEMBERSHIP")) {
        // GRANT MEMBERSHIP IN GROUP g [, ...] TO u [, ...]
        g.form = Translation::Grant::Membership;
        if (!r.Accept("IN") || !r.Accept("GROUP") || !NameList(r, g.groups)) return r.Error(message_arg);
    } else if (r.PeekWord("DBA") || r.PeekWord("RESOURCE") || r.PeekWord("GROUP")) {
        // GRANT DBA | RESOURCE | GROUP [, ...] TO u [, ...]
        g.form = Translation::Grant::Authority;
        do {
            const Token* t = r.Peek();
            // PeekWord did not move the reader, so the first pass reads that same word again.
            // Later words must be authorities too: "DBA, SELECT" fails.
            if (!t || !(t->IsWord("DBA") || t->IsWord("RESOURCE") || t->IsWord("GROUP")))
                return r.Error(message_arg);
            g.authorities.push_back(UpperCase(t->text));
            ++r.pos;
        } while (r.AcceptOp(","));
    } else {
        if (const int rc = ReadPrivileges(r, g, message_arg); rc != 0) return rc;
        if (!r.Accept("ON")) return r.Error(message_arg);
        if (g.form == Translation::Grant::Execute) {
            // Either word is optional, and which one was written is not recorded.
            if (!r.Accept("PROCEDURE")) r.Accept("FUNCTION");
        } else {
            r.Accept("TABLE");
        }
        std::string first;
        if (!r.Name(first)) return r.Error(message_arg);
        // Only the dot shows whether the first name was an owner. Without one, object_owner is
        // left alone.
        if (r.AcceptOp(".")) {
            g.object_owner = first;
            if (!r.Name(g.object)) return r.Error(message_arg);
        } else {
            g.object = first;
        }
    }
    if (!r.Accept(preposition) || !NameList(r, g.grantees)) return r.Error(message_arg);
    // For REVOKE, membership and authorities, WITH stays unread and the end-of-statement check
    // below rejects it.
    if (!g.revoke && g.form != Translation::Grant::Membership && g.form != Translation::Grant::Authority &&
        r.PeekWord("WITH")) {
        ++r.pos;
        if (!r.Accept("GRANT") || !r.Accept("OPTION")) return r.Error(message_arg);
        g.with_grant_option = true;
    }
    return r.AtEnd() ? 0 : r.Error(message_arg);
}

// ALTER USER is tried first, and the login policy forms after it. The statement must start at
// token 0, since the second attempt rewinds there.
int TranslatePolicy(Reader& r, Translation& out, std::string& message_arg) {
    out.kind = StatementKind::LoginPolicy;
    Translation::Policy& p = out.policy;
    if (r.Accept("ALTER") && r.Accept("USER")) {
        // ALTER USER u { IDENTIFIED BY pw | LOGIN POLICY p | RESET LOGIN POLICY } ...
        p.form = Translation::Policy::AlterUser;
        if (!r.Name(p.user)) return r.Error(message_arg);
        // Clauses may come in any order, but at least one is required: "ALTER USER u" alone is an
        // error.
        bool any = false;
        while (!r.AtEnd()) {
            any = true;
            if (r.Accept("IDENTIFIED")) {
                // A fault right at the password names the keyword before it, never the password.
                if (!r.Accept("BY") || !r.NameOrString(p.password)) {
                    message_arg = "IDENTIFIED";
                    return -131;
                }
                // Set only once the password has been read, so the clause can be told from its
                // absence even when the text is empty.
                p.has_password = true;
            } else if (r.Accept("RESET")) {
                if (!r.Accept("LOGIN") || !r.Accept("POLICY")) return r.Error(message_arg);
                p.reset = true;
            } else if (r.Accept("LOGIN")) {
                if (!r.Accept("POLICY") || !r.Name(p.set_policy)) return r.Error(message_arg);
            } else {
                return r.Error(message_arg);
            }
        }
        return any ? 0 : r.Error(message_arg);
    }
    // The test above may have consumed ALTER without finding USER, so the policy forms must start
    // over from the first token.
    r.pos = 0;
    if (r.Accept("CREATE"))
        p.form = Translation::Policy::Create;
    else if (r.Accept("ALTER"))
        p.form = Translation::Policy::Alter;
    else if (r.Accept("DROP"))
        p.form = Translation::Policy::Drop;
    else
        return SQLE_INVALID_STATEMENT_CODE;
    if (!r.Accept("LOGIN") || !r.Accept("POLICY") || !r.Name(p.name)) return r.Error(message_arg);
    // DROP takes nothing after the name, so it must return before the option loop.
    if (p.form == Translation::Policy::Drop) return r.AtEnd() ? 0 : r.Error(message_arg);
    // option = value ...: the values as written (numbers, words such as unlimited or ON).
    while (!r.AtEnd()) {
        std::string name;
        if (!r.Name(name) || !r.AcceptOp("=")) return r.Error(message_arg);
        const Token* v = r.Peek();
        if (!v ||
            !(v->type == TokenType::Word || v->type == TokenType::Number || v->type == TokenType::String))
            return r.Error(message_arg);
        // Only the name is lowercased: "Foo = 5 Bar = ON" gives foo with 5 and bar with ON.
        // Options follow each other without a separator.
        p.options.emplace_back(Lower(name), v->text);
        ++r.pos;
    }
    // CREATE may come without options, but ALTER needs at least one.
    if (p.form == Translation::Policy::Alter && p.options.empty()) return r.Error(message_arg);
    return 0;
}

} // namespace asaengine::sql::detail
