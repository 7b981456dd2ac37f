// Creating a new database file: an empty SQLite file in WAL mode with the engine's catalog and its
// creator as the DBA user. Used by CREATE DATABASE and by the orvan-dbinit tool.
#pragma once

#include <string>
#include <string_view>

struct sqlite3;

namespace asaengine::server {

// 0, -110 (the file exists), -82 (cannot create), or the catalog's code; arg names the reason.
// A file name without extension gets ".db". A failed creation leaves no file behind.
int CreateDatabaseFile(std::string_view file, std::string_view dba_user, std::string_view dba_password,
                       std::string& arg);

// A step every new database gets once its catalog is made (the native procedures list themselves
// this way), run on the new database's connection; 0 or a SQLCODE, which fails the creation.
using CreationStep = int (*)(sqlite3* db);
void AddCreationStep(CreationStep step);

} // namespace asaengine::server
