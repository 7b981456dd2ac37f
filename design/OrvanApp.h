// OrvanApp: catalog pick lists for application and editor code. The databases are those of the
// sessions on the application's forms and data modules; tables, procedures and columns are read from
// the SQL Anywhere system tables through a dataset of a class the caller names.
#pragma once

#include <memory>
#include <type_traits>

#include "dataset/OrvanDataset.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/Strings.h"

namespace orvan {

class TOrvanSession;
class TStrings;

// A class reference to TOrvanDataset or a descendant: TOrvanDatasetClass::Of<TAsaDataset>() names
// TAsaDataset, and Create makes one without owner. There is no default: a catalog query always runs
// through a class the caller chose.
class ORVAN_API TOrvanDatasetClass {
public:
    template <class D> static constexpr TOrvanDatasetClass Of() {
        static_assert(std::is_base_of_v<TOrvanDataset, D>, "a TOrvanDataset class reference");
        return TOrvanDatasetClass(&CreateAs<D>);
    }
    std::unique_ptr<TOrvanDataset> Create() const { return FCreate(); }

    friend bool operator==(const TOrvanDatasetClass&, const TOrvanDatasetClass&) = default;

private:
    using TCreate = std::unique_ptr<TOrvanDataset> (*)();
    constexpr explicit TOrvanDatasetClass(TCreate Create) : FCreate(Create) {}
    template <class D> static std::unique_ptr<TOrvanDataset> CreateAs() {
        return std::make_unique<D>(nullptr);
    }
    TCreate FCreate;
};

// The database names of the sessions owned by the application's forms (first) and data modules, each
// the file-name part of the session's LoginDatabase (OrvanExtractFilePrefix) with the session as its
// object, sorted without regard to case; equal names are all kept. Sessions with a blank
// LoginDatabase are left out. List's contents are replaced.
ORVAN_API void OrvanGetDatabaseNames(TStrings& List);

// The session of the first entry of OrvanGetDatabaseNames equal, without regard to case, to
// OrvanExtractFilePrefix(DatabaseName), so a full file name finds what its short name finds; nullptr
// when none matches.
ORVAN_API TOrvanSession* OrvanFindDatabase(const String& DatabaseName);

// The three listings hold the database's session open (OpenSession/CloseSession) while they read and
// leave List empty for a database that is not found. Errors of the session and of the query propagate
// as exceptions; List's update bracket and the session's open count are released on the way out.

// The base tables, "owner.table" with WithOwner, in the order of owner and name. Without SystemTables
// the tables of the catalog's own owners (SYS, dbo and the other built-in ones) are left out.
ORVAN_API void OrvanGetTableNames(const String& DatabaseName, bool SystemTables, bool WithOwner,
                                  TStrings& List, TOrvanDatasetClass DataSetClass);

// The stored procedures and functions, "owner.procedure" with WithOwner, in the order of owner and name.
ORVAN_API void OrvanGetStoredProcNames(const String& DatabaseName, bool WithOwner, TStrings& List,
                                       TOrvanDatasetClass DataSetClass);

// The columns of TableName in column order. "owner.table" reads that owner's table only; a bare name
// reads every table of that name. Owner and name go to the query as values, never as SQL text.
ORVAN_API void OrvanGetFieldNames(const String& DatabaseName, const String& TableName, TStrings& List,
                                  TOrvanDatasetClass DataSetClass);

} // namespace orvan
