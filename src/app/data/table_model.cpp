#include "app/data/table_model.h"

namespace nimbra::app {

using data::FieldDef;
using data::Record;
using data::Value;

QString cellText(const Value& value, const FieldDef& field)
{
    return QString::fromStdString(data::displayText(value, field));
}

TableModel::TableModel(data::TableView& view, bool readOnly, QObject* parent)
    : QAbstractTableModel(parent), view_(view), readOnly_(readOnly)
{
    view_.setListener(this);
}

TableModel::~TableModel()
{
    view_.setListener(nullptr);
}

int TableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return view_.rowCount() + (state_ == State::Insert ? 1 : 0);
}

int TableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(view_.fields().size());
}

QVariant TableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const FieldDef& field = view_.fields()[size_t(index.column())];
    if (state_ != State::Browse && index.row() == editRow_)
        return cellText(data::recordValue(buffer_, field.name), field);
    if (index.row() >= view_.rowCount())
        return {};
    // Rows are read as the grid shows them; a table that cannot be read
    // leaves the cell empty (the next statement on it reports the error).
    try {
        return cellText(view_.at(index.row(), index.column()), field);
    } catch (const std::exception&) {
        return {};
    }
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return (state_ == State::Insert && section == editRow_) ? QStringLiteral("*") : QVariant();
    if (section < 0 || section >= int(view_.fields().size()))
        return {};
    return QString::fromStdString(view_.fields()[size_t(section)].name);
}

Qt::ItemFlags TableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!readOnly_ && index.isValid())
        f |= Qt::ItemIsEditable;
    return f;
}

bool TableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (readOnly_ || !index.isValid() || role != Qt::EditRole)
        return false;
    const QString column = QString::fromStdString(view_.fields()[size_t(index.column())].name);
    if (cellCheck_) {
        const QString refusal = cellCheck_(column, value.toString());
        if (!refusal.isEmpty()) {
            emit failed(refusal);
            return false;
        }
    }
    if (state_ == State::Browse || index.row() != editRow_) {
        if (state_ != State::Browse && !post())
            return false;
        if (!beginEdit(index.row()))
            return false;
    }
    const QString text = value.toString();
    data::setRecordValue(buffer_, column.toStdString(),
                         text.isEmpty() ? Value() : Value(text.toStdString()));
    emit dataChanged(index, index);
    return true;
}

bool TableModel::insertPending()
{
    if (readOnly_ || !view_.isOpen())
        return false;
    if (state_ != State::Browse && !post())
        return false;
    const int row = view_.rowCount();
    beginInsertRows({}, row, row);
    buffer_ = view_.newRecord();
    editRow_ = row;
    state_ = State::Insert;
    endInsertRows();
    emit stateChanged();
    return true;
}

bool TableModel::beginEdit(int row)
{
    if (readOnly_ || row < 0 || row >= view_.rowCount())
        return false;
    if (state_ != State::Browse)
        return row == editRow_;
    buffer_ = view_.rowRecord(row);
    editRow_ = row;
    setState(State::Edit);
    return true;
}

bool TableModel::post()
{
    if (state_ == State::Browse)
        return true;
    try {
        if (state_ == State::Insert) {
            posting_ = true;
            view_.append(buffer_);
            posting_ = false;
        } else {
            view_.update(editRow_, buffer_);
        }
    } catch (const std::exception& e) {
        posting_ = false;
        emit failed(QString::fromUtf8(e.what()));
        return false;
    }
    const int row = editRow_;
    buffer_.clear();
    setState(State::Browse);
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, row, row);
    return true;
}

void TableModel::cancel()
{
    if (state_ == State::Insert) {
        beginRemoveRows({}, editRow_, editRow_);
        state_ = State::Browse;
        buffer_.clear();
        endRemoveRows();
        emit stateChanged();
    } else if (state_ == State::Edit) {
        const int row = editRow_;
        buffer_.clear();
        setState(State::Browse);
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    }
}

bool TableModel::removeStoredRow(int row)
{
    if (readOnly_)
        return false;
    if (state_ != State::Browse && row == editRow_ && state_ == State::Insert) {
        cancel();
        return true;
    }
    if (row < 0 || row >= view_.rowCount())
        return false;
    if (state_ == State::Edit)
        cancel();
    try {
        view_.remove(row);
    } catch (const std::exception& e) {
        emit failed(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

void TableModel::setState(State state)
{
    if (state_ == state)
        return;
    state_ = state;
    emit stateChanged();
}

void TableModel::aboutToReset()
{
    beginResetModel();
}

void TableModel::viewReset()
{
    // A re-read view drops whatever the grid had not posted.
    state_ = State::Browse;
    buffer_.clear();
    editRow_ = -1;
    endResetModel();
    emit stateChanged();
}

void TableModel::aboutToAppend(int first, int last)
{
    // Our own post turns the pending row into the stored one: the count stays.
    if (!posting_)
        beginInsertRows({}, first, last);
}

void TableModel::rowsAppended(int, int)
{
    if (posting_)
        return;
    if (state_ == State::Insert)
        editRow_ = view_.rowCount(); // the pending row stays last
    endInsertRows();
}

void TableModel::rowChanged(int row)
{
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void TableModel::aboutToRemove(int row)
{
    beginRemoveRows({}, row, row);
}

void TableModel::rowRemoved(int row)
{
    if (state_ != State::Browse && editRow_ > row)
        --editRow_;
    endRemoveRows();
}

} // namespace nimbra::app
