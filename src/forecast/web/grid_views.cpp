/*
 * Builds the table views of the forecast tab. StringGridView wraps a StringGrid in a
 * StringGridModel and hides both headers. ForecastGridsPanel stacks the heading label, the
 * fixed-height phrase grid and the stretching forecast grid. The heading follows state_.heading
 * through a listener that the constructor adds and the destructor removes, so the state must
 * outlive the panel. Phrase column widths are fitted again whenever the phrase viewport is resized
 * or its model is reset.
 */
#include "grid_views.h"

#include "forecast/forecast_stages.h"
#include "string_grid_model.h"

#include <QEvent>

#include <algorithm>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

namespace nimbra::forecast {

namespace {
constexpr int phraseRowHeight = 24;
constexpr int phraseRows = 7;
} // namespace

StringGridView::StringGridView(StringGrid& grid, bool editable, QWidget* parent)
    : QTableView(parent), model_(new StringGridModel(grid, editable, this))
{
    setModel(model_);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // Editable grids open an editor on double-click, the edit key or any typed key; read-only
    // grids never do.
    setEditTriggers(editable ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                   | QAbstractItemView::AnyKeyPressed
                             : QAbstractItemView::NoEditTriggers);
}

ForecastGridsPanel::ForecastGridsPanel(ForecastState& state, QWidget* parent)
    : QWidget(parent),
      state_(state),
      heading_(new QLabel(this)),
      phrases_(new StringGridView(state.phraseGrid, false, this)),
      forecast_(new StringGridView(state.forecastGrid, true, this))
{
    heading_->setObjectName("forecastHeading");
    phrases_->setObjectName("phraseGrid");
    forecast_->setObjectName("forecastGrid");
    QFont headingFont = heading_->font();
    headingFont.setBold(true);
    heading_->setFont(headingFont);
    // Set here so the label shows the current heading before any notification arrives.
    heading_->setText(QString::fromStdString(state_.heading.text()));
    headingListener_ = state_.heading.addListener(
        [this] { heading_->setText(QString::fromStdString(state_.heading.text())); });

    phrases_->verticalHeader()->setDefaultSectionSize(phraseRowHeight);
    phrases_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The height fits exactly seven rows of 24 pixels, 168 pixels, plus the frame at top and
    // bottom. This is why the vertical scroll bar can stay off.
    phrases_->setFixedHeight(phraseRows * phraseRowHeight + 2 * phrases_->frameWidth());
    phrases_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The filter sits on the viewport rather than the view because the viewport's width is what
    // the columns are fitted to.
    phrases_->viewport()->installEventFilter(this);
    // A model reset may change the column count, so every column gets its width again.
    connect(phrases_->gridModel(), &QAbstractItemModel::modelReset, this, &ForecastGridsPanel::fitPhraseColumns);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading_);
    layout->addWidget(phrases_);
    layout->addWidget(forecast_, 1);
    // This first fit uses the viewport's width at construction; later resize events of the
    // viewport fit the columns again.
    fitPhraseColumns();
}

ForecastGridsPanel::~ForecastGridsPanel()
{
    // Removes the lambda that captures this, so a heading change after the panel is gone cannot
    // reach a deleted label.
    state_.heading.removeListener(headingListener_);
}

bool ForecastGridsPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == phrases_->viewport() && event->type() == QEvent::Resize)
        fitPhraseColumns();
    // The event is passed on, so the viewport still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void ForecastGridsPanel::fitPhraseColumns()
{
    // One ninth of the grid's width per column, less one pixel for the line.
    const int width = std::max(phrases_->viewport()->width() / 9 - 1, 10);
    // The floor of 10 pixels applies on very narrow views. A 460-pixel viewport gives 460 / 9 - 1
    // = 50 pixels per column.
    phrases_->horizontalHeader()->setDefaultSectionSize(width);
    for (int c = 0; c < phrases_->model()->columnCount(); ++c)
        phrases_->setColumnWidth(c, width);
}

} // namespace nimbra::forecast
