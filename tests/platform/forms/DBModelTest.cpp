// TDBTableModel over the framework's in-memory dataset: the rows are the data link's window, the
// dataset's data events become the model's signals (checked by Qt's own model tester throughout),
// edits go through Edit and Post, and a QTableView's height, keys, wheel and clicks drive the window.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <memory>

#include "platform/db/DataSource.h"
#include "platform/forms/DBModel.h"
#include "platform/forms/Forms.h"
#include "platform/rtl/Application.h"
#include "tests/platform/db/Fixture.h"

using namespace orvan;
using orvan::test::CurrentId;
using orvan::test::MakeRows;
using orvan::test::TMemDataSet;

namespace {

// The arguments are static because Qt's application object keeps referring to argc and argv for as
// long as it lives.
void NeedApplication() {
    static int Argc = 1;
    static char Arg0[] = "test_forms";
    static char* Argv[] = {Arg0, nullptr};
    InitializeForms(Argc, Argv);
}

// A dataset of ID and NAME with rows 1..Count, a source, a model over it and Qt's model tester
// (which aborts the test binary at the first inconsistent signal or answer).
struct TGrid {
    // Declared first and so destroyed last: the source below points at this dataset without owning
    // it.
    std::unique_ptr<TMemDataSet> DataSet;
    TDataSource Source{nullptr};
    std::unique_ptr<TDBTableModel> Grid;
    std::unique_ptr<QAbstractItemModelTester> Tester;

    // The application must exist before any model or view. The tester is attached last, so it
    // checks the signals sent after the window has been set up.
    explicit TGrid(int Count, int Buffers = 5) {
        NeedApplication();
        DataSet = MakeRows(Count);
        Source.SetDataSet(DataSet.get());
        Grid = std::make_unique<TDBTableModel>(&Source);
        Grid->SetBufferCount(Buffers);
        Tester = std::make_unique<QAbstractItemModelTester>(
            M(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    // The tester goes before the model it watches, and the model before the source it was built
    // on.
    ~TGrid() {
        Tester.reset();
        Grid.reset();
    }
    QAbstractTableModel* M() const { return Grid->Model(); }
    QString Cell(int Row, int Column) const { return M()->data(M()->index(Row, Column)).toString(); }
    // The IDs the model's rows show.
    std::vector<int> ShownIds() const {
        // Reads column 0, so it gives IDs just as long as ID is the first visible field.
        std::vector<int> Ids;
        for (int R = 0; R < M()->rowCount(); ++R) Ids.push_back(Cell(R, 0).toInt());
        return Ids;
    }
};

TEST(DBTableModel, RowsAreTheWindowAndColumnsTheVisibleFields) {
    TGrid G(50, 4);
    EXPECT_EQ(G.M()->rowCount(), 4);
    EXPECT_EQ(G.M()->columnCount(), 2);
    EXPECT_EQ(G.M()->headerData(0, Qt::Horizontal).toString(), QString("ID"));
    EXPECT_EQ(G.M()->headerData(1, Qt::Horizontal).toString(), QString("NAME"));
    EXPECT_EQ(G.ShownIds(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(G.Cell(2, 1), QString("row 3"));
    // The vertical header marks the current record's row, here the first.
    EXPECT_EQ(G.M()->headerData(0, Qt::Vertical).toString(), QString(">"));
    // Reading the cells leaves the dataset where it was.
    EXPECT_EQ(CurrentId(*G.DataSet), 1);
    // Hiding a field is a layout change: the columns follow.
    G.DataSet->FieldByName("ID")->SetVisible(false);
    // With ID hidden NAME moves up to column 0, which is why the cell below is read from there.
    EXPECT_EQ(G.M()->columnCount(), 1);
    EXPECT_EQ(G.M()->headerData(0, Qt::Horizontal).toString(), QString("NAME"));
    EXPECT_EQ(G.Cell(1, 0), QString("row 2"));
}

TEST(DBTableModel, ScrollingTheDatasetMovesTheWindowAndSignalsIt) {
    TGrid G(50, 4);
    QSignalSpy Changed(G.M(), &QAbstractItemModel::dataChanged);
    // From record 1 to record 6. A window of four moves just far enough to include it, giving 3 to
    // 6 with the current record in the last row, index 3.
    G.DataSet->MoveBy(5); // past the window's end: the window follows
    EXPECT_EQ(CurrentId(*G.DataSet), 6);
    EXPECT_EQ(G.ShownIds(), (std::vector<int>{3, 4, 5, 6}));
    EXPECT_EQ(G.Grid->ActiveRow(), 3);
    // At least one, because how many signals a scroll is split into is not part of what is tested.
    EXPECT_GE(Changed.count(), 1);
    G.DataSet->Last();
    EXPECT_EQ(G.ShownIds(), (std::vector<int>{47, 48, 49, 50}));
    G.DataSet->First();
    EXPECT_EQ(G.ShownIds(), (std::vector<int>{1, 2, 3, 4}));
    // Rows count from 0 within the window, so row 2 of 1, 2, 3, 4 is record 3.
    G.Grid->SetActiveRow(2);
    EXPECT_EQ(CurrentId(*G.DataSet), 3);
}

TEST(DBTableModel, RecordsAddedAndDeletedBecomeRowSignals) {
    // Two records in a window of five leave room, so an added record makes the model longer
    // instead of scrolling it.
    TGrid G(2, 5);
    QSignalSpy Inserted(G.M(), &QAbstractItemModel::rowsInserted);
    QSignalSpy Removed(G.M(), &QAbstractItemModel::rowsRemoved);
    EXPECT_EQ(G.M()->rowCount(), 2);
    G.DataSet->AppendRecord({3, "row 3"});
    EXPECT_EQ(G.M()->rowCount(), 3);
    EXPECT_GE(Inserted.count(), 1);
    EXPECT_EQ(G.ShownIds(), (std::vector<int>{1, 2, 3}));
    G.DataSet->First();
    G.DataSet->Delete();
    EXPECT_EQ(G.M()->rowCount(), 2);
    EXPECT_GE(Removed.count(), 1);
    EXPECT_EQ(G.ShownIds(), (std::vector<int>{2, 3}));
    // Created just before Close, so resets from earlier steps are not counted.
    QSignalSpy Reset(G.M(), &QAbstractItemModel::modelReset);
    G.DataSet->Close();
    EXPECT_EQ(G.M()->rowCount(), 0);
    EXPECT_EQ(G.M()->columnCount(), 0);
    EXPECT_GE(Reset.count(), 1);
    // The in-memory rows outlive Close: the appended record is still there and the deleted one
    // still gone.
    G.DataSet->Open();
    EXPECT_EQ(G.M()->columnCount(), 2);
    EXPECT_EQ(G.ShownIds(), (std::vector<int>{2, 3}));
}

TEST(DBTableModel, EditsThroughTheModelGoThroughEditAndPost) {
    TGrid G(10, 4);
    // Makes record 2 current, so that editing row 2, which shows record 3, has to move the dataset
    // first.
    G.DataSet->MoveBy(1);
    QSignalSpy Changed(G.M(), &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(G.M()->flags(G.M()->index(2, 1)) & Qt::ItemIsEditable);
    EXPECT_TRUE(G.M()->setData(G.M()->index(2, 1), QString("renamed"), Qt::EditRole));
    // One setData makes one Edit call, and the record is posted by the time it returns, as the
    // browse state shows.
    EXPECT_EQ(G.DataSet->EditCalls, 1);
    EXPECT_EQ(G.DataSet->State(), dsBrowse);
    EXPECT_EQ(CurrentId(*G.DataSet), 3); // the edited row became the current record
    EXPECT_EQ(G.DataSet->FieldByName("NAME")->AsString(), "renamed");
    EXPECT_EQ(G.Cell(2, 1), QString("renamed"));
    EXPECT_GE(Changed.count(), 1);
    // A value the field refuses: no change, the dataset is back in browse state.
    String Shown;
    // The refusal does not leave setData as an exception; it arrives at the application's handler
    // while setData answers false.
    Application->SetOnException([&](TObject*, const Exception& E) { Shown = E.Message(); });
    EXPECT_FALSE(G.M()->setData(G.M()->index(0, 0), QString("not a number"), Qt::EditRole));
    // The handler holds a reference to the local Shown, so it must be taken off before the test
    // ends.
    Application->SetOnException(nullptr);
    EXPECT_FALSE(Shown.empty());
    EXPECT_EQ(G.DataSet->State(), dsBrowse);
    EXPECT_EQ(G.Cell(0, 0), QString("1"));
}

TEST(DBTableModel, RefusedEditLeavesTheRowAsItWas) {
    TGrid G(5, 5);
    // Makes one Edit call fail; the second setData below goes through without resetting it.
    G.DataSet->FailEdits = 1;
    String Shown;
    Application->SetOnException([&](TObject*, const Exception& E) { Shown = E.Message(); });
    EXPECT_FALSE(G.M()->setData(G.M()->index(1, 1), QString("changed"), Qt::EditRole));
    Application->SetOnException(nullptr);
    EXPECT_NE(Shown.find("Record locked"), String::npos) << Shown;
    EXPECT_EQ(G.DataSet->State(), dsBrowse);
    EXPECT_EQ(G.Cell(1, 1), QString("row 2"));
    // The next try is let through.
    EXPECT_TRUE(G.M()->setData(G.M()->index(1, 1), QString("changed"), Qt::EditRole));
    EXPECT_EQ(G.Cell(1, 1), QString("changed"));
}

TEST(DBTableModel, ReadOnlyDataIsNotEditable) {
    TGrid G(3, 3);
    // Set after the model was built, so flags has to ask for the current state. The tests cover
    // both ways in: the flag a view looks at, and a direct setData call.
    G.DataSet->ReadOnlyData = true;
    EXPECT_FALSE(G.M()->flags(G.M()->index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(G.M()->setData(G.M()->index(0, 1), QString("x"), Qt::EditRole));
    EXPECT_EQ(G.Cell(0, 1), QString("row 1"));
}

// A view of a known height in a shown window, so that keys and clicks reach it.
struct TShownGrid : TGrid {
    // A member of the derived class, so it is destroyed before ~TGrid takes the model away from
    // under it.
    QTableView View;
    // Starts with one buffer, so a larger count afterwards can come from nothing but the view's
    // height.
    explicit TShownGrid(int Count) : TGrid(Count, 1) {
        View.verticalHeader()->setDefaultSectionSize(20);
        // Room for six rows of 20 pixels plus the header and frame. The 10 extra pixels are less
        // than a row, so they add none.
        View.resize(300, 10 + 20 * 6 + View.horizontalHeader()->sizeHint().height() + 2 * View.frameWidth());
        Grid->ShowIn(&View);
        View.show();
        (void)QTest::qWaitForWindowExposed(&View);
        // Lets pending resize and layout events run, so the buffer count has settled before a test
        // reads it.
        QApplication::processEvents();
    }
};

TEST(DBTableModel, ViewsHeightSetsTheBufferCount) {
    TShownGrid G(100);
    // Taken from the real viewport, since the window may not get exactly the size asked for. Whole
    // division leaves out a partly visible row.
    const int Rows = G.View.viewport()->height() / 20;
    EXPECT_GE(Rows, 3);
    EXPECT_EQ(G.Grid->BufferCount(), Rows);
    EXPECT_EQ(G.M()->rowCount(), Rows);
    // 60 pixels make three more rows of 20.
    G.View.resize(300, G.View.height() + 60);
    QApplication::processEvents();
    EXPECT_EQ(G.Grid->BufferCount(), G.View.viewport()->height() / 20);
    EXPECT_EQ(G.M()->rowCount(), G.Grid->BufferCount());
}

TEST(DBTableModel, KeysAndClicksInTheViewMoveTheDataset) {
    TShownGrid G(100);
    const int Rows = G.Grid->BufferCount();
    G.View.setFocus();
    QTest::mouseClick(G.View.viewport(), Qt::LeftButton, {},
                      G.View.visualRect(G.M()->index(2, 1)).center());
    EXPECT_EQ(CurrentId(*G.DataSet), 3);
    EXPECT_EQ(G.View.currentIndex().row(), 2);
    // Goes from row 2 to the last shown row without scrolling. With six rows that is three
    // presses, from record 3 to record 6.
    for (int I = 2; I < Rows - 1; ++I) QTest::keyClick(&G.View, Qt::Key_Down);
    EXPECT_EQ(CurrentId(*G.DataSet), Rows);
    QTest::keyClick(&G.View, Qt::Key_Down); // past the last shown row: the dataset scrolls
    EXPECT_EQ(CurrentId(*G.DataSet), Rows + 1);
    EXPECT_EQ(G.ShownIds().back(), Rows + 1);
    // The view's current row stays at the bottom while the records move under it: with six rows,
    // record 7 now stands in row 5.
    EXPECT_EQ(G.View.currentIndex().row(), Rows - 1);
    QTest::keyClick(&G.View, Qt::Key_PageDown);
    // A page is the number of shown rows: from Rows + 1, here 7, to 2 * Rows + 1, here 13.
    EXPECT_EQ(CurrentId(*G.DataSet), 2 * Rows + 1);
    QTest::keyClick(&G.View, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(CurrentId(*G.DataSet), 100);
    EXPECT_EQ(G.ShownIds().back(), 100);
    QTest::keyClick(&G.View, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(CurrentId(*G.DataSet), 1);
    EXPECT_EQ(G.View.currentIndex().row(), 0);
}

TEST(DBTableModel, TypingIntoACellPostsIt) {
    TShownGrid G(10);
    G.View.setFocus();
    G.View.setCurrentIndex(G.M()->index(1, 1));
    G.View.edit(G.M()->index(1, 1));
    QApplication::processEvents();
    // The cell editor takes the focus when it opens. Without one the ASSERT stops the test before
    // the keys would be sent to a null widget.
    QWidget* Editor = QApplication::focusWidget();
    ASSERT_NE(Editor, nullptr);
    // Selects the old text, so that typing replaces it; otherwise the name could end up as a mix
    // of both.
    QTest::keyClick(Editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(Editor, "typed");
    // Return commits and closes the editor; the events processed next let that finish before the
    // dataset is checked.
    QTest::keyClick(Editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(G.DataSet->State(), dsBrowse);
    EXPECT_EQ(CurrentId(*G.DataSet), 2);
    EXPECT_EQ(G.DataSet->FieldByName("NAME")->AsString(), "typed");
}

} // namespace
