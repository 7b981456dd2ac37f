// The catalog of an engine database: the system tables that hold users (salted password hashes),
// object ids and owners, the SYS views of SQL Anywhere kept true to the SQLite schema, and the SQL
// functions that translated statements and the views call.
#pragma once

#include <string>
#include <string_view>

#include "engine/sql/Translate.h"

struct sqlite3;

namespace asaengine::catalog {

// A double-quoted name is always a name: SQLite's fallback that reads an unknown "x" as the text
// 'x' is switched off on every connection the engine opens (an unknown name is then an error).
void NoQuotedStrings(sqlite3* db);

// Values longer than their column: cut (string_rtruncation OFF) rather than refused with -638, by
// temporary triggers of this connection over every table with declared lengths. Made afresh on
// each call (cut) or removed (!cut). 0 or a SQLCODE.
int UseTruncation(sqlite3* db, bool cut);


constexpr int SysUserId = 0; // owns the catalog; cannot log in
constexpr int DbaUserId = 1; // the creator's user (named as the creator chose, "DBA" by default)

// Creates the catalog in a new, empty database: system tables, views, domains, DUMMY, the users
// SYS (0) and the creator (1) with dba_password stored only as a salted hash. An empty dba_user
// means "DBA". Returns 0 or a SQLCODE with a reason in err.
int CreateSchema(sqlite3* db, std::string_view dba_user, std::string_view dba_password, std::string& err);

// True when the database holds an engine catalog (CreateSchema ran on it).
bool HasSchema(sqlite3* db);

// The catalog version a database was made or last upgraded with (0: none).
int CatalogVersion(sqlite3* db);

// Per connection, before any translated statement runs: registers the SQL functions the
// translations and the catalog views use, and brings the SYS views of a database made by an older
// engine up to date (UpgradeCatalog; when that cannot write, the older views stay). Returns 0 or a SQLCODE.
int AttachConnection(sqlite3* db);

// Recreates the SYS views when the database's catalog version is older than this engine's.
int UpgradeCatalog(sqlite3* db);

// Once per database: rewrites the values of DATE, TIME and TIMESTAMP columns that a table holds in
// another spelling than the one stored text of their value (written by an older engine, which
// kept literals as typed), so that equal values are equal texts. Values that are no date or time
// of the column's type are left as they are. Noted as done in sa_database ('datetime_texts').
int UpgradeDateTimeTexts(sqlite3* db);

// 0 with user_id set, or -103 for an unknown user or a wrong password. User names compare without
// regard to case, passwords exactly. A successful check also makes the user the connection's
// CURRENT USER (SetSessionUser).
int CheckLogin(sqlite3* db, std::string_view user, std::string_view password, int& user_id);

// The user CURRENT USER / USER answer on this connection (the name as the user table holds it).
int SetSessionUser(sqlite3* db, int user_id);

// The user name of an id ("" when none), and whether a user holds DBA authority.
std::string UserName(sqlite3* db, int user_id);
bool IsDba(sqlite3* db, int user_id);

// Keeps the catalog true after a statement. For Ddl (after sqlite_sql ran): records new objects
// with user_id as creator (or the owner the statement named, when that user exists), forgets
// dropped ones, follows renames, and installs DEFAULT AUTOINCREMENT (an insert trigger numbering the
// column, an update guard for its NOT NULL). For CreateUser and DropUser (whose sqlite_sql is
// empty) it performs the statement: DBA authority is needed (-121), CREATE USER of an existing
// user answers -110, DROP USER of an unknown one -140 ("user '%1' does not exist"), and SYS and the
// creator cannot be dropped (-121). Other kinds: nothing, 0. message_arg (optional) receives the
// name a message refers to. Runs in the caller's transaction: a rollback undoes it with the DDL.
// Before a DDL statement runs (inside its transaction): ALTER TABLE first drops the table's length
// checks, which name its columns; AfterStatement makes them again for the new definition.
int BeforeStatement(sqlite3* db, const sql::Translation& translation);
int AfterStatement(sqlite3* db, const sql::Translation& translation, int user_id,
                   std::string* message_arg = nullptr);

// Brings the object table in line with sqlite_schema (objects created outside translated DDL get
// creator_if_new). AfterStatement calls it; a server may call it on opening a database.
int SyncObjects(sqlite3* db, int creator_if_new);

} // namespace asaengine::catalog
