// What of a text a person may see. Every text the engine shows outside the caller's own variables
// (debug messages, the connection log, connection errors) passes through MaskSecrets first, so a
// password or key never reaches them whichever way it was written.
#pragma once

#include <string>
#include <string_view>

namespace asaengine::server {

// The text with every secret it carries replaced by "***":
// - values of the connection parameters PWD/PASSWORD and DBKEY/DATABASEKEY ("PWD=x", quoted or not);
// - values of the server switches -su (utility password), -ek and -dk (keys), also inside START=
//   and DBS= values;
// - SQL secrets: IDENTIFIED BY x, PASSWORD x, KEY 'x', also inside string literals of any depth
//   (EXECUTE IMMEDIATE 'GRANT CONNECT TO u IDENTIFIED BY x').
// Text without any of them comes back unchanged.
std::string MaskSecrets(std::string_view text);

// Whether a connection parameter key carries a secret as its value.
bool IsSecretKey(std::string_view key);

} // namespace asaengine::server
