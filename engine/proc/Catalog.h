// The catalog side of procedures: definitions stored in the engine tables behind SYS.SYSPROCEDURE
// (proc_defn the text as written) and SYS.SYSPROCPARM (arguments, result columns and return value
// with their modes and domains), looked up by name, and parsed at most once per text.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/proc/Definition.h"
#include "engine/sql/Translate.h"

struct sqlite3;

namespace asaengine::server {
class Connection;
}

namespace asaengine::proc {

// Writes the catalog rows of a definition under the creator's user id (replacing a definition of
// the same name and creator when `replace`). 0 or a SQLCODE (-110 when it exists and may not be
// replaced). Runs inside the caller's transaction.
int StoreDefinition(sqlite3* db, const Definition& d, int creator, bool replace, std::string& arg);

// The definition CALL name would run: owner "" looks for the current user's, then DBA's, then any
// owner's. 0 (found), 100 (none of that name), or a SQLCODE. Natives of the registry count too.
// creator and proc_id (optional) receive the stored procedure's owner and id (-1 and 0 for a native
// procedure that has no catalog row).
int FindDefinition(sqlite3* db, std::string_view name, std::string_view owner, int current_user,
                   std::shared_ptr<const Definition>& out, std::string& arg, int* creator = nullptr,
                   long long* proc_id = nullptr);

// CREATE / ALTER / DROP PROCEDURE|FUNCTION on a connection: commits what was pending and changes
// the catalog in a transaction of its own, as the engine's DDL does. 0 or a SQLCODE with arg.
int ExecuteRoutineDdl(server::Connection& conn, const sql::Translation& tr, std::string& arg);

// The user id of a user name, or -1.
int UserIdOf(sqlite3* db, std::string_view name);

// The data type of the domain of a name, as its definition writes it; "" when the name is no domain.
std::string DomainType(sqlite3* db, std::string_view name);

} // namespace asaengine::proc
