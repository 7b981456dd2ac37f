// OrvanBasDS, stored-procedure datasets: TOrvanCustomStoredProc, a dataset over a procedure named by
// the application. Its parameters are found in the database's catalog on the first preparation and
// its call statement is generated from them; ExecProc runs it without a result set, and output and
// result parameters are filled back after every run.
#pragma once

#include "dataset/OrvanDataset.h"
#include "platform/rtl/Export.h"

namespace orvan {

// The parameter data type of a catalog domain number (the "data_type" column of the parameter query).
ORVAN_API TOrvanParamDataType OrvanCatalogParamType(int DomainId);

class ORVAN_API TOrvanCustomStoredProc : public TOrvanDataset {
public:
    explicit TOrvanCustomStoredProc(TComponent* AOwner) : TOrvanDataset(AOwner) {}

    // owner.name or name (only the first "." separates the owner).
    const String& StoredProcName() const { return FProcName; }
    // While read from a stream the name is kept as it is; otherwise the dataset must be closed, and a
    // different name unprepares it and empties the parameters and the call statement.
    void SetProcName(const String& Value);
    void SetStoredProcName(const String& Value) { SetProcName(Value); }

    // Runs the procedure without a result set (the dataset must be closed); the session is held for
    // the run only. Output and result parameters hold what it returned.
    void ExecProc();
    // Gives Value a copy of the parameters, finding them in the catalog first when needed; the
    // dataset's preparation and session stay as they were.
    void CopyParams(TOrvanParams* Value);
    // Replaces the parameter list (not merged by name); a prepared dataset is prepared again.
    void SetParamsList(const TOrvanParams* Value) override;

    void PSExecute() override { ExecProc(); }
    void PSSetCommandText(const String& CommandText) override {
        if (!CommandText.empty())
            SetProcName(CommandText);
    }

protected:
    // SQL text listing the parameters of the procedure named by the value list's first value (the
    // procedure name); with an owner, the text names a second parameter that takes the owner name.
    // Columns: parm_name, parm_type (a TOrvanParamType ordinal, 0 for none), data_type (a domain number).
    virtual String QuerySPParamList(const String& OwnerName) = 0;
    // Puts the call statement into the SQL lines: ResultParam (":name" or empty) takes the function's
    // result, ParamList (":a,:b") the arguments. The procedure name must reach the text quoted.
    virtual void BuildSPCallStatement(const String& ResultParam, const String& ParamList) = 0;

    void CreateCursor(bool GenHandle) override;
    void GetCursor(bool GenHandle) override;
    void GetResults();
    void CreateParamDesc() override;
    void SetServerParams() override;
    void PrepareSQL(const String& SQL) override;
    void QueryChanged() override;

private:
    String FProcName;
};

} // namespace orvan
