// System procedures of every database that report on its connections (sa_conn_info, sa_conn_list)
// and on the database (sa_db_info), and those that list its catalog (sp_tables, sp_columns,
// sp_pkeys, sp_fkeys, sp_stored_procedures, sp_sproc_columns, sp_special_columns, sp_helptext).
// Registered once per process, before the first CALL.
#pragma once

namespace asaengine::proc {

void RegisterSystemProcedures();

} // namespace asaengine::proc
