#include "page_view_widget.h"

#include "forecast/web/page_view.h"

namespace nimbra::app {

using forecast::PageView;

PageViewWidget::PageViewWidget(PageView& view, QWidget* parent) : QTextBrowser(parent), view_(view)
{
    setReadOnly(true);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setObjectName(view.name());
    connect(&view_, &PageView::documentChanged, this, &PageViewWidget::showDocument);
    connect(&view_, &PageView::beforeNavigate, this, [this] { clear(); });
    showDocument();
}

QVariant PageViewWidget::loadResource(int, const QUrl&)
{
    return {};
}

void PageViewWidget::showDocument()
{
    setHtml(view_.documentForDisplay());
}

} // namespace nimbra::app
