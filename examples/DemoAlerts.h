// The demo's alerts section: a message sent from one session is received by a TAsaAlert listening
// on another session of the same database.
#pragma once

#include "asa/OrvanAsa.h"

// Runs the section on a connected session (a second session is made with its settings). False when
// a step failed or the messages did not arrive (each step prints what it did).
bool RunAlertDemo(orvan::TAsaSession& Session);
