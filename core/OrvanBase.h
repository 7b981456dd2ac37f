// Unit OrvanBase: the database-independent session and statement model. Include this header to get
// the core types, the session base and (once present) the statement base and blob streams.
#pragma once

#include "core/OrvanTypes.h"
#include "core/OrvanSession.h"
#if __has_include("core/OrvanSQL.h")
#include "core/OrvanSQL.h"
#endif
#if __has_include("core/OrvanBlob.h")
#include "core/OrvanBlob.h"
#endif
