// The preview of the prepared fax page: the label "Подготовленный факс" over
// the page scaled to fit, centred, its proportions kept.
#pragma once

#include <QImage>
#include <QWidget>

namespace nimbra::app {

// Draws an image scaled to fit and centred.
class FitImageView : public QWidget {
public:
    explicit FitImageView(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

class PreviewPanel : public QWidget {
public:
    explicit PreviewPanel(QWidget* parent = nullptr);

    // The whole page as it was drawn (the distribution takes it back from here).
    const QImage& page() const { return view_->image(); }
    void setPage(const QImage& page) { view_->setImage(page); }
    FitImageView* view() const { return view_; }

private:
    FitImageView* view_;
};

} // namespace nimbra::app
