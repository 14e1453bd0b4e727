// The read-only view of a page view's document on the tabs "Погода" and
// "Курсы валют". It shows the HTML as text layout only: nothing the page refers
// to (images, style sheets, scripts, links) is fetched, read or run.
#pragma once

#include <QTextBrowser>

namespace nimbra::forecast {
class PageView;
}

namespace nimbra::app {

class PageViewWidget : public QTextBrowser {
    Q_OBJECT
public:
    explicit PageViewWidget(forecast::PageView& view, QWidget* parent = nullptr);

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    void showDocument();
    forecast::PageView& view_;
};

} // namespace nimbra::app
