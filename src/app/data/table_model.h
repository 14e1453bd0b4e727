// A grid's model over a view of the data engine. It shows the view's rows
// (dates as DD.MM.YYYY, logical values True/False) and keeps the grid's edit
// of one row in a buffer until it is posted or cancelled, as a data grid with
// a navigator does: insert adds a pending row at the end with the table's
// new-row values, a cell edit puts its row into edit mode, post stores the row
// (through the view, so the view's store rules run), cancel drops the buffer.
#pragma once

#include "data/table_view.h"

#include <QAbstractTableModel>

#include <functional>

namespace nimbra::app {

class TableModel : public QAbstractTableModel, private data::TableView::Listener {
    Q_OBJECT
public:
    enum class State { Browse, Edit, Insert };

    TableModel(data::TableView& view, bool readOnly, QObject* parent = nullptr);
    ~TableModel() override;

    data::TableView& view() const { return view_; }
    bool readOnly() const { return readOnly_; }
    State state() const { return state_; }
    // The row in the edit buffer, -1 while browsing.
    int editRow() const { return state_ == State::Browse ? -1 : editRow_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // Adds a pending new row at the end (posting the row being edited first).
    bool insertPending();
    // Puts a row into edit mode.
    bool beginEdit(int row);
    // Stores the buffer; false (and failed() emitted) when the engine refuses it.
    bool post();
    // Drops the buffer (and a pending new row).
    void cancel();
    // Deletes a stored row (a pending row is cancelled instead).
    bool removeStoredRow(int row);

    // Checks a value typed into a cell before it goes into the edit buffer:
    // the text for the operator when the value is refused, empty when not.
    using CellCheck = std::function<QString(const QString& column, const QString& text)>;
    void setCellCheck(CellCheck check) { cellCheck_ = std::move(check); }

signals:
    // A store or delete failed; the text is for the operator.
    void failed(const QString& message);
    void stateChanged();

private:
    void aboutToReset() override;
    void viewReset() override;
    void aboutToAppend(int first, int last) override;
    void rowsAppended(int first, int last) override;
    void rowChanged(int row) override;
    void aboutToRemove(int row) override;
    void rowRemoved(int row) override;
    void setState(State state);

    data::TableView& view_;
    bool readOnly_;
    State state_ = State::Browse;
    int editRow_ = -1;
    data::Record buffer_;
    bool posting_ = false;  // our own append: the pending row becomes the stored one
    CellCheck cellCheck_;
};

// A value's text for a grid cell.
QString cellText(const data::Value& value, const data::FieldDef& field);

} // namespace nimbra::app
