// Unit OrvanBase: the database-independent session and statement model. Include this header to get
// the core types, the session base, the statement base and the blob streams.
#pragma once

#include "core/OrvanBlob.h"
#include "core/OrvanSQL.h"
#include "core/OrvanSession.h"
#include "core/OrvanTypes.h"
