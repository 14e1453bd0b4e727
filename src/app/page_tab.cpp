#include "page_tab.h"

#include <QVBoxLayout>

namespace nimbra::app {

PageTab::PageTab(QWidget* parent) : QWidget(parent)
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
}

void PageTab::setView(QWidget* view)
{
    if (view_) {
        layout_->removeWidget(view_);
        view_->deleteLater();
    }
    view_ = view;
    if (view_)
        layout_->addWidget(view_);
}

} // namespace nimbra::app
