// The value names of the SQL Anywhere enumerations that published properties use, shared by every
// file that registers such a property (sessions, statements, datasets).
#pragma once

#include "asa/AsaSQL.h"
#include "asa/AsaSession.h"
#include "platform/rtl/TypInfo.h"

namespace orvan {

template <> struct TEnumNames<TAsaServerType> {
    ORVAN_ENUM_VALUES(TAsaServerType, stClient, stServer, stWorkgroup)
};
template <> struct TEnumNames<TAsaTransIsolation> {
    ORVAN_ENUM_VALUES(TAsaTransIsolation, atUnchanged, atReadUncommitted, atReadCommitted, atReapeatableRead,
                      atSerializable)
};
template <> struct TEnumNames<TAsaCursorType> {
    ORVAN_ENUM_VALUES(TAsaCursorType, actDefault, actDynamicScroll, actFixedScroll, actInsensitive,
                      actNoScroll, actUnique)
};

} // namespace orvan
