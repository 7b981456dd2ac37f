// Unit OrvanAsa: the SQL Anywhere driver. Include this header to get the client-library interface,
// the session and (once present) the statement classes.
#pragma once

#include "asa/AsaApi.h"
#include "asa/AsaSession.h"
#include "asa/AsaStatementPool.h"
#if __has_include("asa/AsaSQL.h")
#include "asa/AsaSQL.h"
#endif
