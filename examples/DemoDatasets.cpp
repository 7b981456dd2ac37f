// The demo's datasets section (see DemoDatasets.h). A data link with a window of several records sees
// the rows as a data-aware control would; an edit is posted through the dataset's positioned update
// and read back; a procedure with two result sets is opened and resumed.
#include "examples/DemoDatasets.h"

#include <cstdio>

#include "asa/OrvanAsaDS.h"
#include "platform/db/DataSource.h"

using namespace orvan;

namespace {

// What a grid keeps in view: the link's window of records, shown when the dataset's rows change.
class TRowsLink : public TDataLink {
public:
    // Moves the link's active record over each row of the window in turn, because the dataset's
    // fields read whichever record is active. An empty window prints nothing.
    void Show() {
        const int Active = ActiveRecord();
        for (int I = 0; I < RecordCount(); ++I) {
            SetActiveRecord(I);
            TDataSet* DS = DataSet();
            std::printf("  | %s\n", Row(*DS).c_str());
        }
        // Without this the dataset's fields would go on reading the last row shown instead of the
        // one that was active before.
        SetActiveRecord(Active);
    }

private:
    // A null is spelled out so that it can be told apart from an empty string.
    static String Row(TDataSet& DS) {
        String Text;
        for (int I = 0; I < DS.FieldCount(); ++I) {
            TField* F = DS.Fields().Fields(I);
            Text += (I ? " | " : "") + (F->IsNull() ? String("(null)") : F->AsString());
        }
        return Text;
    }
};

} // namespace

bool RunDatasetDemo(TAsaSession& Session) {
    std::printf("Datasets\n");
    try {
        // The order of declaration matters: Link is destroyed first, then Source, then Rows, so
        // neither outlives what it points to.
        TAsaDataset Rows(nullptr);
        Rows.SetSession(&Session);
        Rows.SetReadOnly(false);
        Rows.SQL().SetText("SELECT id, name FROM demo ORDER BY id");
        TDataSource Source(nullptr);
        Source.SetDataSet(&Rows);
        TRowsLink Link;
        Link.SetBufferCount(10);
        Link.SetDataSource(&Source);
        Rows.Open();
        std::printf("  %d rows through a data link (editable: %s)\n", Link.RecordCount(),
                    Rows.CanModify() ? "yes" : "no");
        Link.Show();

        // With ids 1 to 3 in the table, Last() lands on id 3 and its name gains a "!". Edit() has
        // to come before the assignment, and Post() is what writes the row.
        Rows.Last();
        Rows.Edit();
        Rows.FieldByName("name")->SetAsString(Rows.FieldByName("name")->AsString() + "!");
        Rows.Post();
        std::printf("  row %d edited and posted; the data link now shows\n", Rows.RecNo());
        Link.Show();
        Rows.Close();

        TAsaDataset Join(nullptr);
        Join.SetSession(&Session);
        Join.SetReadOnly(false);
        Join.SQL().SetText("SELECT a.id, b.name FROM demo a, demo b WHERE a.id = b.id");
        Join.Open();
        // SetReadOnly(false) only asks for editing; CanModify() after Open() tells whether this
        // query got it.
        std::printf("  a join opens read-only (editable: %s)\n", Join.CanModify() ? "yes" : "no");
        Join.Close();

        // The procedure has to exist before Proc is prepared below.
        TAsaDataset Ddl(nullptr);
        Ddl.SetSession(&Session);
        Ddl.SQL().SetText("CREATE PROCEDURE demo_dataset_sets(IN lim INT) BEGIN "
                          "SELECT id FROM demo WHERE id <= lim ORDER BY id; "
                          "SELECT name, id FROM demo WHERE id > lim ORDER BY id DESC; END");
        Ddl.ExecSQL();
        TAsaStoredProc Proc(nullptr);
        Proc.SetSession(&Session);
        Proc.SetStoredProcName("demo_dataset_sets");
        // Nothing here declares lim, so Prepare() has to come before the parameter is looked up by
        // name.
        Proc.Prepare();
        Proc.ParamByName("lim")->SetAsInteger(1);
        std::printf("  %s\n", TrimRight(Proc.Text()).c_str());
        Proc.Open();
        // Resume() at the end of each pass moves on to the next result set, and the loop ends once
        // it leaves the dataset inactive. The columns are counted anew each time since the sets
        // differ: with lim = 1 the first has one column (id 1), the second two (ids 3 and 2).
        for (int Set = 1; Proc.Active(); ++Set) {
            std::printf("  result set %d (%d columns)\n", Set, Proc.FieldCount());
            for (Proc.First(); !Proc.Eof(); Proc.Next()) {
                String Row;
                for (int I = 0; I < Proc.FieldCount(); ++I)
                    Row += (I ? " | " : "") + Proc.Fields().Fields(I)->AsString();
                std::printf("  | %s\n", Row.c_str());
            }
            Proc.Resume();
        }
        std::printf("  the procedure has no more result sets\n");
        // Success means that no step threw; the printed values are not compared with anything.
        return true;
    } catch (const Exception& E) {
        std::printf("  failed: %s\n", E.Message().c_str());
        return false;
    }
}
