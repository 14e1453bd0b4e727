// A tab of the top half that holds one page view ("Погода", "Курсы валют").
// The page view itself is set by the page-loading layer.
#pragma once

#include <QWidget>

class QVBoxLayout;

namespace nimbra::app {

class PageTab : public QWidget {
public:
    explicit PageTab(QWidget* parent = nullptr);

    // Puts the page view into the tab (the tab takes it over).
    void setView(QWidget* view);
    QWidget* view() const { return view_; }

private:
    QVBoxLayout* layout_;
    QWidget* view_ = nullptr;
};

} // namespace nimbra::app
