#include "preview_panel.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace nimbra::app {

FitImageView::FitImageView(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void FitImageView::setImage(const QImage& image)
{
    image_ = image;
    update();
}

void FitImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (image_.isNull())
        return;
    QSize size = image_.size();
    size.scale(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image_);
}

PreviewPanel::PreviewPanel(QWidget* parent) : QWidget(parent)
{
    auto* caption = new QLabel(QStringLiteral("Подготовленный факс"), this);
    caption->setAlignment(Qt::AlignCenter);
    view_ = new FitImageView(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(caption);
    layout->addWidget(view_, 1);
}

} // namespace nimbra::app
