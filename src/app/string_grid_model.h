// A StringGrid as a Qt table model, so that a QTableView shows it like the
// form's string grids: no headers, a text per cell, editable where the grid is.
#pragma once

#include "forecast/string_grid.h"

#include <QAbstractTableModel>

namespace nimbra::app {

class StringGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    StringGridModel(forecast::StringGrid& grid, bool editable, QObject* parent = nullptr);
    ~StringGridModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    forecast::StringGrid& grid_;
    bool editable_;
    int listener_;
};

} // namespace nimbra::app
