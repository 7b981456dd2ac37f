// The demo's datasets section: a TAsaDataset over the demo table shown through a data link, one row
// edited and posted, and a stored procedure's result sets walked with TAsaStoredProc.
#pragma once

#include "asa/OrvanAsa.h"

// Prints what it does; answers false when a step failed.
bool RunDatasetDemo(orvan::TAsaSession& Session);
