// Unit OrvanAlert: alerts between the connections of one database, the component and its listener.
#pragma once

#include "asa/AsaAlert.h"
#include "asa/AsaAlertThread.h"
