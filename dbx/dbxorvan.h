// dbxorvan: the driver library's objects behind the host interfaces (driver, connection, command,
// cursor, metadata). The library exports only getSQLDriverORVAN.
#pragma once

#include "dbx/DbxCommand.h"
#include "dbx/DbxConnection.h"
#include "dbx/DbxMetaData.h"
