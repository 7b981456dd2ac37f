// A Qt table model over a data source, for data-aware views: the rows of the model are the records of
// the data link's window (as many as the view shows), its columns the dataset's visible fields. Edits
// through the model go through the dataset's Edit and Post; the dataset's data events become the
// model's signals. A QTableView shows a dataset with two lines:
//
//   orvan::TDBTableModel Model(&DataSource);
//   Model.ShowIn(&View);
#pragma once

#include <memory>

#include "platform/rtl/Export.h"
#include "platform/rtl/Strings.h"

class QAbstractTableModel;
class QTableView;

namespace orvan {

class TDataSource;
class TDataSet;
class TField;

// Owns the Qt model and the data link. Scrolling happens in the dataset, as with the platform's data
// grids: moving past the first or last shown row (arrow keys, page keys, the mouse wheel in a view
// given to ShowIn) moves the dataset, and the rows show the records around its current one. Main
// thread only; the data source must outlive the model or be detached first.
class ORVAN_API TDBTableModel {
public:
    explicit TDBTableModel(TDataSource* ADataSource = nullptr);
    ~TDBTableModel();
    TDBTableModel(const TDBTableModel&) = delete;
    TDBTableModel& operator=(const TDBTableModel&) = delete;

    // The model to give a view (owned by this object).
    QAbstractTableModel* Model() const;
    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* Value);
    // The records the model holds at most (the link's buffer count); ShowIn keeps it at the number of
    // rows the view has room for.
    int BufferCount() const;
    void SetBufferCount(int Value);
    // The field shown in Column, nullptr outside the columns.
    TField* Fields(int Column) const;
    // Row of the dataset's current record, -1 when the dataset is closed or empty.
    int ActiveRow() const;
    // Makes the record of Row the dataset's current one.
    void SetActiveRow(int Row);

    // Sets the model into View and follows it: its height sets BufferCount, its current row is the
    // dataset's current record both ways, and keys and wheel past the shown rows scroll the dataset.
    void ShowIn(QTableView* View);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

} // namespace orvan
