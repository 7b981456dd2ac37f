// TDBTableModel: a QAbstractTableModel over a TDataLink. The link's window of record buffers is the
// model's rows; a cell is read by pointing the dataset's active record at its row for the moment of
// the read, as data-aware grids do.
#include "platform/forms/DBModel.h"

#include <QAbstractTableModel>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>
#include <QWheelEvent>

#include <algorithm>
#include <vector>

#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Fields.h"
#include "platform/forms/FormsQt.hpp"
#include "platform/rtl/Application.h"

namespace orvan {

using formsqt::FromQ;
using formsqt::ToQ;

namespace {

class TTableModel;

// The link: every data event becomes the model's signal.
class TModelLink : public TDataLink {
public:
    explicit TModelLink(TTableModel& AModel) : Model(AModel) {}
    TTableModel& Model;
    using TDataLink::ActiveRecord;

protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled(int Distance) override;
    void LayoutChanged() override;
    void RecordChanged(TField* Field) override;
    void EditingChanged() override;
};

class TTableModel : public QAbstractTableModel {
public:
    TTableModel() : Link(*this) {}

    TModelLink Link;
    std::vector<TField*> Columns; // the visible fields, in order
    int Rows = 0;                 // what the view was last told
    std::function<void()> CurrentChanged;

    TDataSet* DataSet() const { return Link.Active() ? Link.DataSet() : nullptr; }

    int rowCount(const QModelIndex& Parent) const override { return Parent.isValid() ? 0 : Rows; }
    int columnCount(const QModelIndex& Parent) const override {
        return Parent.isValid() ? 0 : static_cast<int>(Columns.size());
    }

    QVariant data(const QModelIndex& Index, int Role) const override {
        if (!Index.isValid() || (Role != Qt::DisplayRole && Role != Qt::EditRole)) return {};
        TDataSet* DS = DataSet();
        TField* F = FieldAt(Index.column());
        if (!DS || !F || Index.row() >= Link.RecordCount()) return {};
        const int Saved = Link.ActiveRecord();
        auto& L = const_cast<TModelLink&>(Link);
        L.SetActiveRecord(Index.row());
        QVariant Result;
        try {
            Result = ToQ(Role == Qt::EditRole ? F->Text() : F->DisplayText());
        } catch (...) {
            L.SetActiveRecord(Saved);
            Application->HandleException(nullptr);
            return {};
        }
        L.SetActiveRecord(Saved);
        return Result;
    }

    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override {
        if (Role != Qt::DisplayRole) return {};
        if (Orientation == Qt::Horizontal) {
            TField* F = FieldAt(Section);
            return F ? QVariant(ToQ(F->DisplayName())) : QVariant();
        }
        // The platform's record indicator: the current record, and whether it is being edited.
        TDataSet* DS = DataSet();
        if (DS && Section == Link.ActiveRecord() && Section < Rows)
            return DS->State() == dsInsert ? QStringLiteral("*") : DS->State() == dsEdit ? QStringLiteral("I")
                                                                                     : QStringLiteral(">");
        return QString();
    }

    Qt::ItemFlags flags(const QModelIndex& Index) const override {
        Qt::ItemFlags Flags = QAbstractTableModel::flags(Index);
        TDataSet* DS = DataSet();
        TField* F = FieldAt(Index.column());
        if (DS && F && !Link.ReadOnly() && DS->CanModify() && !F->ReadOnly()) Flags |= Qt::ItemIsEditable;
        return Flags;
    }

    bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override {
        if (!Index.isValid() || Role != Qt::EditRole || !(flags(Index) & Qt::ItemIsEditable)) return false;
        TDataSet* DS = DataSet();
        TField* F = FieldAt(Index.column());
        if (!DS || !F || Index.row() >= Link.RecordCount()) return false;
        try {
            MoveTo(Index.row());
            if (!Link.Edit()) return false;
            F->SetText(FromQ(Value.toString()));
            DS->Post();
        } catch (...) {
            try {
                if (DS->State() == dsEdit || DS->State() == dsInsert) DS->Cancel();
            } catch (...) {
            }
            Application->HandleException(nullptr);
            return false;
        }
        return true;
    }

    // The link refetches its window for a new count without a data event; the rows follow here.
    void SetBuffers(int Count) {
        if (Count == Link.BufferCount()) return;
        Link.SetBufferCount(Count);
        Refresh();
    }

    TField* FieldAt(int Column) const {
        return Column >= 0 && Column < static_cast<int>(Columns.size()) ? Columns[static_cast<std::size_t>(Column)]
                                                                        : nullptr;
    }

    // The dataset's current record becomes the one of Row (inside the window).
    void MoveTo(int Row) {
        TDataSet* DS = DataSet();
        if (!DS) return;
        const int Distance = Row - Link.ActiveRecord();
        if (Distance != 0) DS->MoveBy(Distance);
    }

    void Rebuild() {
        beginResetModel();
        Columns.clear();
        if (TDataSet* DS = DataSet()) {
            for (int I = 0; I < DS->FieldCount(); ++I) {
                TField* F = DS->Fields()[I];
                if (F->Visible()) Columns.push_back(F);
            }
        }
        Rows = DataSet() ? Link.RecordCount() : 0;
        endResetModel();
        if (CurrentChanged) CurrentChanged();
    }

    // The window moved or its records changed: the row count follows, every shown row may be new.
    void Refresh() {
        const int Count = DataSet() ? Link.RecordCount() : 0;
        if (Count > Rows) {
            beginInsertRows(QModelIndex(), Rows, Count - 1);
            Rows = Count;
            endInsertRows();
        } else if (Count < Rows) {
            beginRemoveRows(QModelIndex(), Count, Rows - 1);
            Rows = Count;
            endRemoveRows();
        }
        if (Rows > 0 && !Columns.empty())
            emit dataChanged(index(0, 0), index(Rows - 1, static_cast<int>(Columns.size()) - 1));
        if (Rows > 0) emit headerDataChanged(Qt::Vertical, 0, Rows - 1);
        if (CurrentChanged) CurrentChanged();
    }

    void RowChanged(int Row) {
        if (Row < 0 || Row >= Rows || Columns.empty()) return;
        emit dataChanged(index(Row, 0), index(Row, static_cast<int>(Columns.size()) - 1));
        emit headerDataChanged(Qt::Vertical, Row, Row);
    }
};

void TModelLink::ActiveChanged() {
    Model.Rebuild();
}
void TModelLink::DataSetChanged() {
    Model.Refresh();
}
void TModelLink::DataSetScrolled(int) {
    Model.Refresh();
}
void TModelLink::LayoutChanged() {
    Model.Rebuild();
}
void TModelLink::RecordChanged(TField*) {
    Model.RowChanged(ActiveRecord());
}
void TModelLink::EditingChanged() {
    Model.RowChanged(ActiveRecord());
}

// Follows a view: its height sets the buffer count; keys and wheel beyond its rows scroll the dataset.
// A child of the view, so it goes (and stops filtering) as soon as the view starts to go.
class TViewFollower : public QObject {
public:
    TViewFollower(TTableModel& AModel, QTableView* AView)
        : QObject(AView), Model(AModel), View(AView), Viewport(AView->viewport()) {}
    TTableModel& Model;
    QTableView* View;   // the parent: alive as long as this object is
    QWidget* Viewport;  // the view's; compared, never called, in the filter (the view may be going)
    bool Syncing = false;

    int VisibleRows() const {
        const int RowHeight = std::max(1, View->verticalHeader()->defaultSectionSize());
        return std::max(1, View->viewport()->height() / RowHeight);
    }
    void FitBufferCount() { Model.SetBuffers(VisibleRows()); }
    // The view's current row shows the dataset's current record.
    void ShowCurrent() {
        if (Syncing) return;
        Syncing = true;
        const int Row = Model.DataSet() && !Model.DataSet()->IsEmpty() ? Model.Link.ActiveRecord() : -1;
        const int Column = std::max(0, View->currentIndex().column());
        if (Row >= 0 && Row < Model.Rows)
            View->setCurrentIndex(Model.index(Row, Column));
        Syncing = false;
    }
    void ViewRowChosen(int Row) {
        if (Syncing || Row < 0) return;
        Syncing = true;
        try {
            Model.MoveTo(Row);
        } catch (...) {
            Application->HandleException(nullptr);
        }
        Syncing = false;
        ShowCurrent();
    }
    void Scroll(int Distance) {
        TDataSet* DS = Model.DataSet();
        if (!DS || Distance == 0) return;
        try {
            DS->MoveBy(Distance);
        } catch (...) {
            Application->HandleException(nullptr);
        }
    }

    bool eventFilter(QObject* Watched, QEvent* Event) override {
        // The view sends focus and hide events while it is being destroyed, before this child goes:
        // only the three kinds below touch it.
        const QEvent::Type Type = Event->type();
        if (Type != QEvent::Resize && Type != QEvent::Wheel && Type != QEvent::KeyPress) return false;
        if (Watched == Viewport && Type == QEvent::Resize) {
            FitBufferCount();
        } else if (Watched == Viewport && Type == QEvent::Wheel) {
            const int Steps = static_cast<QWheelEvent*>(Event)->angleDelta().y() / 120;
            Scroll(-3 * Steps);
            return true;
        } else if (Watched == View && Type == QEvent::KeyPress) {
            auto* Key = static_cast<QKeyEvent*>(Event);
            const int Row = View->currentIndex().row();
            const int Page = Model.Link.BufferCount();
            switch (Key->key()) {
            case Qt::Key_Down:
                if (Row == Model.Rows - 1) { Scroll(1); return true; }
                break;
            case Qt::Key_Up:
                if (Row == 0) { Scroll(-1); return true; }
                break;
            case Qt::Key_PageDown:
                Scroll(Page);
                return true;
            case Qt::Key_PageUp:
                Scroll(-Page);
                return true;
            case Qt::Key_Home:
                if (Key->modifiers() & Qt::ControlModifier) {
                    if (TDataSet* DS = Model.DataSet()) DS->First();
                    return true;
                }
                break;
            case Qt::Key_End:
                if (Key->modifiers() & Qt::ControlModifier) {
                    if (TDataSet* DS = Model.DataSet()) DS->Last();
                    return true;
                }
                break;
            default:
                break;
            }
        }
        return false;
    }
};

} // namespace

struct TDBTableModel::TImpl {
    TTableModel Model;
    QPointer<TViewFollower> Follower; // owned by its view
};

TDBTableModel::TDBTableModel(TDataSource* ADataSource) {
    formsqt::EnsureApplication();
    FImpl = std::make_unique<TImpl>();
    SetDataSource(ADataSource);
}

TDBTableModel::~TDBTableModel() {
    FImpl->Model.CurrentChanged = nullptr;
    if (TViewFollower* F = FImpl->Follower) {
        if (F->View->model() == &FImpl->Model) F->View->setModel(nullptr);
        delete F;
    }
    FImpl->Model.Link.SetDataSource(nullptr);
}

QAbstractTableModel* TDBTableModel::Model() const {
    return &FImpl->Model;
}

TDataSource* TDBTableModel::DataSource() const {
    return FImpl->Model.Link.DataSource();
}

void TDBTableModel::SetDataSource(TDataSource* Value) {
    FImpl->Model.Link.SetDataSource(Value);
    FImpl->Model.Rebuild();
}

int TDBTableModel::BufferCount() const {
    return FImpl->Model.Link.BufferCount();
}

void TDBTableModel::SetBufferCount(int Value) {
    FImpl->Model.SetBuffers(Value);
}

TField* TDBTableModel::Fields(int Column) const {
    return FImpl->Model.FieldAt(Column);
}

int TDBTableModel::ActiveRow() const {
    TDataSet* DS = FImpl->Model.DataSet();
    return DS && !DS->IsEmpty() ? FImpl->Model.Link.ActiveRecord() : -1;
}

void TDBTableModel::SetActiveRow(int Row) {
    if (Row >= 0 && Row < FImpl->Model.Rows) FImpl->Model.MoveTo(Row);
}

void TDBTableModel::ShowIn(QTableView* View) {
    auto& M = FImpl->Model;
    M.CurrentChanged = nullptr;
    delete FImpl->Follower.data(); // a follower of an earlier view
    auto* F = new TViewFollower(M, View);
    FImpl->Follower = F;
    View->setModel(&M);
    View->setSelectionBehavior(QAbstractItemView::SelectRows);
    View->setSelectionMode(QAbstractItemView::SingleSelection);
    // The rows are the window onto the dataset; the dataset scrolls, not the view.
    View->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    View->installEventFilter(F);
    View->viewport()->installEventFilter(F);
    QObject::connect(View->selectionModel(), &QItemSelectionModel::currentRowChanged, F,
                     [F](const QModelIndex& Current, const QModelIndex&) { F->ViewRowChosen(Current.row()); });
    M.CurrentChanged = [Follower = QPointer<TViewFollower>(F)] {
        if (Follower) Follower->ShowCurrent();
    };
    F->FitBufferCount();
    F->ShowCurrent();
}

} // namespace orvan
