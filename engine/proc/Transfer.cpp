// LOAD TABLE and UNLOAD over text files (see Transfer.h). The text form: values separated by the
// delimiter, rows ended by the row delimiter (a newline), strings and dates in quotes (the quote
// doubled inside), binary as 0x..., NULL as nothing; with ESCAPES ON a newline, a carriage return,
// a tab, the escape character and other control characters are written as \n, \r, \t, \\ and \xHH.
#include "engine/proc/Transfer.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "engine/catalog/Catalog.h"
#include "engine/catalog/Permissions.h"
#include "engine/server/Connection.h"
#include "engine/server/Locate.h"
#include "engine/sql/Tokenizer.h"

namespace asaengine::proc {

namespace {

// Both the path checks in OpenServerFile and the role check in CheckDba answer with this code, so
// the text left in arg is what tells one refusal from another.
constexpr int kPermissionDenied = -121;

// Packs both parameters of the message into arg, the file first and the reason second, split by
// the byte 0xff, which cannot occur in valid UTF-8. Returning the code lets a caller fill arg and
// set its result in one expression.
int CannotAccess(const std::string& file, const std::string& why, std::string& arg) {
    arg = file + "\xff" + why;
    return kCannotAccessFile;
}

// The engine's own files beside the database: its file, SQLite's journal, log and index of the log,
// and the alerts' companion database with its own.
std::vector<std::string> EngineFiles(sqlite3* db) {
    std::vector<std::string> out;
    // An in-memory or temporary database has no file name, so the list stays empty and
    // OpenServerFile has nothing to compare with.
    const char* main = sqlite3_db_filename(db, "main");
    if (!main || !*main) return out;
    // For /d/a.db this gives eight names, from /d/a.db and /d/a.db-wal to /d/a.db-alerts-journal.
    // They are built without looking at the disk, so some may not exist; the caller skips those
    // that stat cannot find.
    for (const std::string base : {std::string(main), std::string(main) + "-alerts"})
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) out.push_back(base + suffix);
    return out;
}

// Opens the file a statement names as the server would: a relative path from the server's working
// directory, only a regular file, never one of the engine's own files (compared by device and
// inode, so no link leads there), nothing inside the engine's private directory, never another
// SQLite database. Returns the descriptor or -1 with the SQLCODE in code.
int OpenServerFile(server::Connection& conn, const std::string& file, bool write, bool append, int& code,
                   std::string& arg) {
    namespace fs = std::filesystem;
    code = 0;
    std::error_code ec;
    fs::path path(file);
    if (path.is_relative()) path = fs::current_path(ec) / path;
    // weakly_canonical resolves the links in the part of the path that exists and only normalizes
    // the rest, so an UNLOAD target that is yet to be created still gets a full path for the
    // checks below.
    const fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec) {
        code = CannotAccess(file, ec.message(), arg);
        return -1;
    }
    // Sets code and arg and yields the -1 of the caller, so that a check can end with `return
    // refuse()`. It closes nothing: once the file is open, the descriptor has to be closed first.
    // The message names the file as the statement wrote it, not the resolved path.
    auto refuse = [&] {
        arg = std::string("you do not have permission to ") + (write ? "write to '" : "read from '") + file + "'";
        code = kPermissionDenied;
        return -1;
    };
    const fs::path engine_dir = fs::weakly_canonical(server::EngineDirectoryPath(), ec);
    if (!ec) {
        // The trailing slash keeps a sibling out of the match: with /srv/eng/ the path /srv/eng/x
        // is inside and /srv/eng2/x is not. The directory itself lacks the slash and so needs its
        // own comparison.
        const std::string dir = engine_dir.string() + "/";
        const std::string target = resolved.string();
        if (target == engine_dir.string() || target.compare(0, dir.size(), dir) == 0) return refuse();
    }
    // A link as the last name would be followed: refused.
    // The log, index or journal of a database (this one's or another's) belongs to it.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const std::string t = resolved.string(), sfx = suffix;
        // The size test keeps the subtraction from wrapping below zero and leaves at least one
        // character for the owner's name.
        if (t.size() <= sfx.size() || t.compare(t.size() - sfx.size(), sfx.size(), sfx) != 0) continue;
        // For /d/b.db-wal the owner is /d/b.db. The name is refused only if that owner proves to
        // be a database, so an ordinary file that happens to end in -wal with nothing beside it
        // can still be used.
        const std::string owner = t.substr(0, t.size() - sfx.size());
        char head[16] = {};
        const int o = ::open(owner.c_str(), O_RDONLY | O_CLOEXEC);
        if (o < 0) continue;
        // A SQLite database begins with these 16 bytes, the last of them the terminating zero,
        // hence memcmp over a fixed length. A shorter file gives a short read and does not count
        // as a database.
        const bool database = ::pread(o, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
                              std::memcmp(head, "SQLite format 3\0", 16) == 0;
        ::close(o);
        if (database) return refuse();
    }
    // Read and write, so that what is there is looked at before anything is cut; a link as the
    // last name is not followed (the path was resolved above).
    const int flags = O_CLOEXEC | O_NOFOLLOW | (write ? O_RDWR | O_CREAT : O_RDONLY);
    // O_CREAT stands without O_TRUNC, so an existing file keeps its content until the checks below
    // have passed. The mode 0666 is narrowed by the process's umask.
    const int fd = ::open(resolved.c_str(), flags, 0666);
    if (fd < 0) {
        code = CannotAccess(file, std::strerror(errno), arg);
        return -1;
    }
    struct stat st {};
    // The test runs on the open descriptor and not on the path, so it describes the very file that
    // will be read or written, even if the name is pointed elsewhere in the meantime.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        code = CannotAccess(file, "not a regular file", arg);
        return -1;
    }
    for (const std::string& own : EngineFiles(conn.Db())) {
        struct stat o {};
        // A hard link has another path but the same device and inode, which is why names are not
        // compared here. A companion file that does not exist makes stat fail and is passed over.
        if (::stat(own.c_str(), &o) == 0 && o.st_dev == st.st_dev && o.st_ino == st.st_ino) {
            ::close(fd);
            return refuse();
        }
    }
    char head[16] = {};
    // pread leaves the file offset at 0, so RunLoad still reads from the first byte and a fresh
    // UNLOAD writes from there. It is also why a file to be written is opened for reading too.
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    if (got < 0) {
        // The reason is taken from errno before close, which may overwrite it.
        code = CannotAccess(file, std::strerror(errno), arg);
        ::close(fd);
        return -1;
    }
    if (got == static_cast<ssize_t>(sizeof head) && std::memcmp(head, "SQLite format 3\0", 16) == 0) {
        ::close(fd);
        return refuse();
    }
    // Cutting comes after every refusal, so a target that is turned down keeps its old content.
    if (write && !append && ::ftruncate(fd, 0) != 0) {
        code = CannotAccess(file, std::strerror(errno), arg);
        ::close(fd);
        return -1;
    }
    // The offset is moved once, here; the writes in RunUnload carry on from it.
    if (write && append) ::lseek(fd, 0, SEEK_END);
    return fd;
}

// Returns 0 when the transfer may go on. The parameter what completes either message, as in "load
// a table".
int CheckDba(server::Connection& conn, const char* what, std::string& arg) {
    // Tested before the role, so with this setting on even a DBA is refused.
    if (conn.GetServer().SecureLocalIo) {
        arg = std::string("the server's files are secured (-sf local_io): cannot ") + what;
        return kPermissionDenied;
    }
    if (catalog::IsDba(conn.Db(), conn.EffectiveUser())) return 0;
    arg = std::string("you do not have permission to ") + what;
    return kPermissionDenied;
}

// Returns a reference, either to the static newline or to the member of x, so the result must not
// outlive x. The parser does not use this: for an empty row delimiter it accepts \r\n as well as
// \n.
const std::string& RowEnd(const sql::Translation::Transfer& x) {
    static const std::string newline = "\n";
    return x.row_delimiter.empty() ? newline : x.row_delimiter;
}

// ---------------------------------------------------------------------------------------------
// UNLOAD

void Escaped(std::string& out, std::string_view v, const sql::Translation::Transfer& x) {
    for (char c : v) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // control characters below. As unsigned values they are copied unchanged, which keeps
        // UTF-8 text whole.
        const auto u = static_cast<unsigned char>(c);
        // The quote is tested first, so it is doubled whether ESCAPES is on or off: it's becomes
        // it''s. Parser::Row undoes the doubling.
        if (x.quotes && c == x.quote[0]) {
            out += c;
            out += c;
        } else if (!x.escapes) {
            out += c;
        } else if (c == x.escape_char) {
            // Doubled, so that Parser::Escape, which returns a character it has no meaning for as
            // itself, gives back one.
            out += x.escape_char;
            out += x.escape_char;
        } else if (c == '\n') {
            out += x.escape_char;
            out += 'n';
        } else if (c == '\r') {
            out += x.escape_char;
            out += 'r';
        } else if (c == '\t') {
            out += x.escape_char;
            out += 't';
        } else if (u < 0x20) {
            static const char* digits = "0123456789abcdef";
            out += x.escape_char;
            out += 'x';
            // The high half of the byte goes first: 0x1b gives digits[1] and digits[11], written
            // as \x1b.
            out += digits[u >> 4];
            out += digits[u & 15];
        } else {
            out += c;
        }
    }
}

void Field(std::string& out, sqlite3_stmt* q, int c, const sql::Translation::Transfer& x) {
    const types::ValueView v = types::ViewColumn(q, c);
    // NULL leaves the field without even quotes. With quotes on, an empty string is written as two
    // quotes, and this is how Parser::Row tells the two apart.
    if (v.kind == types::ValueKind::Null) return;
    const char* decl = sqlite3_column_decltype(q, c);
    // SQLite gives a declared type only for a result column that comes straight from a table
    // column. For an expression the type is derived from the value itself.
    const types::DeclaredType type =
        decl && *decl ? types::ParseDeclaredType(decl) : types::TypeOfExpression(v.kind, v.n);
    // An UNSIGNED BIGINT can arrive as a blob; it takes the number path so that its digits are
    // written and not its bytes.
    const bool unsigned_blob = v.kind == types::ValueKind::Blob && type.sqltype == DT_UNSBIGINT;
    if (v.kind == types::ValueKind::Integer || v.kind == types::ValueKind::Real || unsigned_blob) {
        // A number in the column's text form (NUMERIC with its scale, the digits of an UNSIGNED BIGINT).
        char buf[128] = {};
        std::int16_t ind = 0;
        SQLVAR var{};
        var.sqltype = DT_STRING;
        var.sqllen = sizeof buf;
        var.sqldata = buf;
        var.sqlind = &ind;
        if (types::StoreValue(v, type, var) >= 0 && ind >= 0) {
            // The column's type decides on the quotes, not the kind of the stored value: SQLite
            // can keep the integer 42 in a column declared as text, and it is then written as
            // '42'.
            const bool text = type.sqltype == DT_FIXCHAR || type.sqltype == DT_VARCHAR || type.sqltype == DT_LONGVARCHAR ||
                              type.sqltype == DT_DATE || type.sqltype == DT_TIME || type.sqltype == DT_TIMESTAMP;
            if (text && x.quotes) out += x.quote;
            Escaped(out, buf, x);
            if (text && x.quotes) out += x.quote;
            return;
        }
    }
    if (v.kind == types::ValueKind::Blob && !type.uuid) {
        // The bytes 0a ff become 0x0aff, without quotes, which HexBytes reads back. With
        // hexadecimal off the blob falls through and is written like a string.
        if (x.hexadecimal) {
            static const char* digits = "0123456789abcdef";
            out += "0x";
            for (std::size_t k = 0; k < v.n; ++k) {
                const auto b = static_cast<unsigned char>(v.p[k]);
                out += digits[b >> 4];
                out += digits[b & 15];
            }
            return;
        }
    }
    if (x.quotes) out += x.quote;
    Escaped(out, std::string_view(v.p, v.n), x);
    if (x.quotes) out += x.quote;
}

// ---------------------------------------------------------------------------------------------
// LOAD

struct Parser {
    // Both members are references, so the text and the options must outlive the parser.
    const std::string& text;
    const sql::Translation::Transfer& x;
    std::size_t pos = 0;

    bool AtEnd() const { return pos >= text.size(); }
    // compare throws when pos is past the end of the text. Each step that moves pos therefore
    // stops at text.size() at the latest, and a change here has to keep to that.
    bool At(const std::string& s) const { return text.compare(pos, s.size(), s) == 0; }
    // A row's end here (taken): the row delimiter, or for a newline delimiter also \r\n.
    bool TakeRowEnd() {
        if (x.row_delimiter.empty()) {
            // The longer form is tried first; a \r standing alone does not end a row and stays
            // part of the value.
            if (At("\r\n")) return pos += 2, true;
            if (At("\n")) return pos += 1, true;
            return false;
        }
        if (At(x.row_delimiter)) return pos += x.row_delimiter.size(), true;
        return false;
    }
    bool IsQuote(char c) const {
        if (!x.quotes) return false;
        // Without a quote given in the statement, either mark may open a value. Row then waits for
        // that same mark, so "it's" needs no doubling.
        return x.quote_given ? c == x.quote[0] : (c == '\'' || c == '"');
    }
    // One escape sequence at pos (after the escape character) into out.
    void Escape(std::string& out) {
        // An escape character that is the last one of the text stands for itself.
        if (AtEnd()) return void(out += x.escape_char);
        const char c = text[pos++];
        auto hex = [](char h) {
            return h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
        };
        if (c == 'n') out += '\n';
        else if (c == 'r') out += '\r';
        else if (c == 't') out += '\t';
        else if ((c == 'x' || c == 'X') && pos + 1 < text.size() && hex(text[pos]) >= 0 && hex(text[pos + 1]) >= 0) {
            // For \x41 this is 4 * 16 + 1 = 65, the letter A. An x without two hexadecimal digits
            // after it goes to the last branch and gives a plain x.
            out += static_cast<char>(hex(text[pos]) * 16 + hex(text[pos + 1]));
            pos += 2;
        } else {
            // Takes the character as it is and drops the escape. This covers the doubled escape
            // character and also an escaped delimiter, so a\,b is the single value a,b.
            out += c;
        }
    }
    // The fields of the next row; false at the end of the text. A field that is NULL (nothing
    // written, unquoted) is nullopt.
    bool Row(std::vector<std::optional<std::string>>& fields) {
        fields.clear();
        // A row end that closes the text adds no further row: after "a\n" the next call finds
        // nothing left and returns false.
        if (AtEnd()) return false;
        for (;;) {
            std::string value;
            // any records that an escape was read. If stripping then removes all that it produced,
            // say an escaped tab, the field is an empty string and not NULL.
            bool quoted = false, any = false;
            // Only a look ahead. Blanks before an opening quote are dropped, but without a quote
            // pos has not moved and they belong to the value, subject to STRIP.
            std::size_t lead = pos;
            while (lead < text.size() && (text[lead] == ' ' || text[lead] == '\t')) ++lead;
            if (lead < text.size() && IsQuote(text[lead])) {
                const char q = text[lead];
                pos = lead + 1;
                quoted = true;
                for (;;) {
                    if (AtEnd()) break; // an unclosed quote runs to the end
                    const char c = text[pos];
                    if (c == q) {
                        // Two quotes in a row stand for one and the value goes on; a single one
                        // closes it. Delimiters and row ends met before that are plain data, so a
                        // quoted value can span several lines.
                        if (pos + 1 < text.size() && text[pos + 1] == q) {
                            value += q;
                            pos += 2;
                            continue;
                        }
                        ++pos;
                        break;
                    }
                    if (x.escapes && c == x.escape_char) {
                        ++pos;
                        Escape(value);
                        continue;
                    }
                    value += c;
                    ++pos;
                }
                while (!AtEnd() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
            } else {
                for (;;) {
                    if (AtEnd() || At(x.delimiter)) break;
                    const std::size_t before = pos;
                    if (TakeRowEnd()) {
                        // The row end is only recognized here and given back, because the field
                        // must be stored first; the TakeRowEnd at the foot of the outer loop then
                        // consumes it.
                        pos = before;
                        break;
                    }
                    const char c = text[pos];
                    if (x.escapes && c == x.escape_char) {
                        ++pos;
                        Escape(value);
                        any = true;
                        continue;
                    }
                    value += c;
                    ++pos;
                }
                using S = sql::Translation::Transfer;
                if (x.strip == S::LeftStrip || x.strip == S::BothStrip)
                    value.erase(0, value.find_first_not_of(" \t"));
                if (x.strip == S::RightStrip || x.strip == S::BothStrip) {
                    const auto last = value.find_last_not_of(" \t");
                    // A value of blanks alone has no last character to keep, so it is erased from
                    // 0 and becomes empty.
                    value.erase(last == std::string::npos ? 0 : last + 1);
                }
            }
            if (quoted || any || !value.empty()) fields.emplace_back(std::move(value));
            else fields.emplace_back(std::nullopt);
            if (AtEnd()) return true;
            if (At(x.delimiter)) {
                // The loop goes on even if nothing follows, so "a," yields two fields, the second
                // NULL.
                pos += x.delimiter.size();
                continue;
            }
            if (TakeRowEnd()) return true;
            // Text after a closing quote that is no delimiter: part of nothing.
            ++pos;
        }
    }
    // Skips one line (SKIP, comments).
    void SkipLine() {
        while (!AtEnd() && !TakeRowEnd()) ++pos;
    }
};

bool HexBytes(const std::string& v, std::string& out) {
    // The even length guarantees a partner for each digit in the loop below. A bare 0x passes and
    // gives a binary value of no bytes.
    if (v.size() < 2 || v[0] != '0' || (v[1] != 'x' && v[1] != 'X') || v.size() % 2 != 0) return false;
    out.clear();
    for (std::size_t k = 2; k < v.size(); k += 2) {
        auto hex = [](char h) {
            return h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
        };
        const int a = hex(v[k]), b = hex(v[k + 1]);
        if (a < 0 || b < 0) return false;
        out += static_cast<char>(a * 16 + b);
    }
    return true;
}

} // namespace

int RunUnload(server::Connection& conn, const sql::Translation& tr, sqlite3_stmt* query,
              const VariableSetter& set_variable, long long& rows, std::string& arg) {
    rows = 0;
    const auto& x = tr.transfer;
    if (!query) return -130;
    if (x.variable.empty())
        if (const int rc = CheckDba(conn, "unload to a file", arg); rc != 0) return rc;
    if (const int rc = conn.BeforeRead(tr.source, arg); rc != 0) return rc;
    // The whole result is gathered in memory before the file is opened, so a query that fails
    // midway leaves an existing target as it was.
    std::string out;
    const int n = sqlite3_column_count(query);
    int rc;
    while ((rc = sqlite3_step(query)) == SQLITE_ROW) {
        for (int c = 0; c < n; ++c) {
            if (c) out += x.delimiter;
            Field(out, query, c, x);
        }
        // The last row is ended too, so text appended by a later UNLOAD starts on a row of its
        // own. A query without rows gives empty text.
        out += RowEnd(x);
        ++rows;
    }
    if (rc != SQLITE_DONE) {
        const int code = conn.Fail(rc, arg);
        sqlite3_reset(query);
        return code;
    }
    // Reset but not finalized: the statement belongs to the caller.
    sqlite3_reset(query);
    if (!x.variable.empty()) {
        types::HostValue v;
        v.kind = types::ValueKind::Text;
        v.bytes = std::move(out);
        return set_variable(x.variable, std::move(v), arg);
    }
    int code = 0;
    const int fd = OpenServerFile(conn, x.file, true, x.append, code, arg);
    if (fd < 0) return code;
    // write may take fewer bytes than it was offered; done marks where the next call continues.
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t w = ::write(fd, out.data() + done, out.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            code = CannotAccess(x.file, std::strerror(errno), arg);
            break;
        }
        done += static_cast<std::size_t>(w);
    }
    // Some file systems report a failed write only at close. An earlier error is kept, since it
    // names the first cause.
    if (::close(fd) != 0 && code == 0) code = CannotAccess(x.file, std::strerror(errno), arg);
    return code;
}

int RunLoad(server::Connection& conn, const sql::Translation& tr, long long& rows, std::string& arg) {
    rows = 0;
    const auto& x = tr.transfer;
    if (const int rc = CheckDba(conn, "load a table", arg); rc != 0) return rc;
    // The table's columns and types.
    struct Column {
        std::string name;
        types::DeclaredType type;
    };
    std::vector<Column> all;
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(conn.Db(), "SELECT name, type FROM main.pragma_table_info(?1)", -1, &st, nullptr) !=
            SQLITE_OK) {
            sqlite3_finalize(st);
            return conn.Fail(sqlite3_errcode(conn.Db()), arg);
        }
        sqlite3_bind_text(st, 1, tr.table.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            all.push_back({name ? name : "", types::ParseDeclaredType(type ? type : "")});
        }
        sqlite3_finalize(st);
    }
    // A table that does not exist has no columns here. A name reserved for the engine gets the
    // same answer as a missing table.
    if (all.empty() || catalog::IsEngineName(tr.table)) {
        arg = tr.table;
        return -141;
    }
    // The fields fill the listed columns (all, in order, without a list); with DEFAULTS OFF the
    // others are NULL, with ON they take their defaults.
    std::vector<int> filled;
    if (x.columns.empty()) {
        for (std::size_t k = 0; k < all.size(); ++k) filled.push_back(static_cast<int>(k));
    } else {
        for (const std::string& name : x.columns) {
            int found = -1;
            for (std::size_t k = 0; k < all.size(); ++k)
                if (sql::EqualsNoCase(all[k].name, name)) found = static_cast<int>(k);
            if (found < 0) {
                arg = name;
                return -143;
            }
            filled.push_back(found);
        }
    }
    // The filled columns must come first, because field k is bound to parameter k + 1. With
    // DEFAULTS OFF the example (c, a) grows to {2, 0, 1}; parameter 3 is left unbound, and SQLite
    // reads that as NULL.
    std::vector<int> inserted = filled;
    if (!x.defaults)
        for (std::size_t k = 0; k < all.size(); ++k)
            if (std::find(filled.begin(), filled.end(), static_cast<int>(k)) == filled.end())
                inserted.push_back(static_cast<int>(k));
    std::string sql = "INSERT INTO main." + sql::QuotedName(tr.table) + " (";
    for (std::size_t k = 0; k < inserted.size(); ++k)
        sql += (k ? ", " : "") + sql::QuotedName(all[static_cast<std::size_t>(inserted[k])].name);
    sql += ") VALUES (";
    // Numbered parameters, as in VALUES (?1, ?2, ?3).
    for (std::size_t k = 0; k < inserted.size(); ++k) sql += (k ? ", ?" : "?") + std::to_string(k + 1);
    sql += ")";
    // The file, whole.
    std::string text;
    {
        int code = 0;
        const int fd = OpenServerFile(conn, x.file, false, false, code, arg);
        if (fd < 0) return code;
        char buf[65536];
        for (;;) {
            const ssize_t got = ::read(fd, buf, sizeof buf);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                ::close(fd);
                return CannotAccess(x.file, std::strerror(errno), arg);
            }
            if (got == 0) break;
            text.append(buf, static_cast<std::size_t>(got));
        }
        ::close(fd);
    }
    // The file has been read whole by now, so one that cannot be opened ends the statement before
    // the write begins.
    if (const int rc = conn.BeginWrite(arg, tr.table); rc != 0) return rc;
    if (const int rc = conn.PrepareStore(arg); rc != 0) return rc;
    sql::Translation insert;
    insert.kind = sql::StatementKind::Insert;
    insert.table = tr.table;
    insert.sqlite_sql = sql;
    sqlite3_stmt* ins = nullptr;
    // When the connection has an Access object, the insert is prepared through it for the
    // effective user, with the Translation above describing the statement.
    const int prc = conn.Access ? conn.Access->Prepare(sql, insert, conn.EffectiveUser(), &ins, arg)
                                : sqlite3_prepare_v2(conn.Db(), sql.c_str(), -1, &ins, nullptr);
    if (prc != SQLITE_OK || !ins) {
        sqlite3_finalize(ins);
        // A negative result is already a SQLCODE and is passed on; SQLite's own codes are positive
        // and go through Fail.
        return prc < 0 ? prc : conn.Fail(prc, arg);
    }
    Parser p{text, x};
    for (long long k = 0; k < x.skip && !p.AtEnd(); ++k) p.SkipLine();
    std::vector<std::optional<std::string>> fields;
    // Counts rows for the error message, starting after the skipped ones. A quoted value that
    // spans several lines still counts as one.
    long long line = x.skip;
    int code = 0;
    for (;;) {
        // An empty prefix would match at each position and swallow the whole file, hence the test.
        // The prefix is looked for only where a row starts; further on it is data.
        if (!x.comments.empty())
            while (!p.AtEnd() && p.At(x.comments)) {
                p.SkipLine();
                ++line;
            }
        if (!p.Row(fields)) break;
        ++line;
        if (fields.size() == 1 && !fields[0]) continue; // an empty line
        // Too many values stop the load, while too few are accepted: the remaining listed columns
        // become NULL, not their defaults, since the INSERT names them.
        if (fields.size() > filled.size()) {
            arg = "row " + std::to_string(line) + " of '" + x.file + "' has more values than columns";
            code = -300;
            break;
        }
        sqlite3_reset(ins);
        // Bindings survive sqlite3_reset. Without this call a NULL field, which binds nothing
        // below, would take over the value of the row before.
        sqlite3_clear_bindings(ins);
        for (std::size_t k = 0; k < filled.size() && code == 0; ++k) {
            if (k >= fields.size() || !fields[k]) continue; // NULL
            const Column& col = all[static_cast<std::size_t>(filled[k])];
            types::HostValue v;
            v.kind = types::ValueKind::Text;
            v.bytes = *fields[k];
            const bool binary = col.type.sqltype == DT_BINARY || col.type.sqltype == DT_LONGBINARY;
            // Text that is not of the 0x form stays text and is left to the conversion below.
            if (binary && x.hexadecimal && HexBytes(*fields[k], v.bytes)) v.kind = types::ValueKind::Blob;
            if (col.type.sqltype != 0)
                if (const int c = types::ConvertForColumn(v, col.type); c != 0) {
                    arg = "'" + *fields[k] + "' for " + col.name;
                    code = c;
                    break;
                }
            if (const int c = types::BindValue(ins, static_cast<int>(k + 1), v); c != 0) code = c;
        }
        if (code != 0) break;
        const int s = sqlite3_step(ins);
        if (s != SQLITE_DONE) {
            // The load stops at the first row that fails. The rows inserted before it are not
            // undone in this function.
            code = conn.Fail(s, arg);
            break;
        }
        ++rows;
    }
    sqlite3_finalize(ins);
    if (code != 0) return code;
    // Reached only on success, so a failed load leaves the connection's row count as it was.
    conn.Globals.RowCount = rows;
    if (rows > 0)
        if (const int note = conn.NoteInsert(tr.table); note != 0) return conn.Fail(note, arg);
    return 0;
}

} // namespace asaengine::proc
