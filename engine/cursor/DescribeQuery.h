// sa_describe_query: the result columns of a query, described without running it. Registered once
// per process, before the first CALL.
#pragma once

namespace asaengine::cursor {

void RegisterDescribeQuery();

} // namespace asaengine::cursor
