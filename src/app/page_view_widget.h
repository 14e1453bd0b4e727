// The read-only view of a page view's document on the tabs "Погода" and
// "Курсы валют". It shows the HTML as text layout only: nothing the page refers
// to (images, style sheets, scripts, links) is fetched, read or run.
#pragma once

#include <QTextBrowser>

namespace nimbra::forecast {

class PageView;

class PageViewWidget : public QTextBrowser {
    Q_OBJECT
public:
    explicit PageViewWidget(PageView& view, QWidget* parent = nullptr);

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    void showDocument();
    PageView& view_;
};

} // namespace nimbra::forecast
