// System procedures of every database that report on its connections (sa_conn_info, sa_conn_list)
// and on the database (sa_db_info). Registered once per process, before the first CALL.
#pragma once

namespace asaengine::proc {

void RegisterSystemProcedures();

} // namespace asaengine::proc
