// The demo's administration section: pinging the running server, the library's properties, an
// identifier check, and an online backup whose copy is then opened as a database of its own.
#pragma once

#include "asa/OrvanAsa.h"

// Runs the section on a connected session; the backup goes below Dir, and Password (the DBA's, the same
// in the copy) opens the copy. False when a step failed (each step prints what it did).
bool RunAdminDemo(orvan::TAsaSession& Session, const orvan::String& Dir, const orvan::String& Password);
