// The demo's statement section: a procedure call with two result sets walked with Resume, a
// positioned update and insert through an updatable cursor, and an output argument read by name.
#pragma once

#include "asa/OrvanAsa.h"

// Runs the section on a connected session whose database holds the demo table; false when a step
// failed (each step prints what it did).
bool RunStatementDemo(orvan::TAsaSession& Session);
