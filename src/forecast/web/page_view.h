// A page view as the run uses it: an HTTP client (redirects followed, HTTPS,
// the system proxy) that loads one address at a time, keeps whatever of the
// document has arrived, and reports the three events of a browser control:
//
//   beforeNavigate     when the request goes out, and at every redirect
//   navigateComplete   when the response headers of the final address arrive
//   documentComplete   when the document is complete (also a failure's error page)
//
// A load that fails leaves an error page (the error text) as the document, as a
// browser would show one. stopLoading() keeps what has arrived.
#pragma once

#include "forecast/forecast_stages.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

namespace nimbra::forecast {

class PageView : public QObject, public DocumentSource {
    Q_OBJECT
public:
    // `name` is how the log names the view ("WebBrowser1", "WebBrowser2").
    explicit PageView(const QString& name, QObject* parent = nullptr);
    ~PageView() override;

    QString name() const { return name_; }
    // Starts loading the address exactly as given (an earlier load is dropped).
    void navigate(const QString& address);
    bool isLoading() const { return reply_ != nullptr; }
    // The address of the current document (after redirects).
    QString address() const { return address_.toString(); }

    void stopLoading() override;
    // What has arrived so far; the error page after a failure. Throws
    // NoDocumentError when nothing was ever navigated to.
    PageDocument currentDocument() const override;
    // The document as text for showing it (UTF-8 or the declared windows-1251).
    QString documentForDisplay() const;

signals:
    void beforeNavigate(const QString& address, const QString& frame);
    void navigateComplete(const QString& address);
    void documentComplete(const QString& address);
    // A load failed; its error page is now the document.
    void loadFailed(const QString& address, const QString& error);
    // The document changed in a way worth showing (complete, failed, stopped).
    void documentChanged();

private:
    void onRedirected(const QUrl& url);
    void onMetaData();
    void onFinished();
    void pullArrivedBytes() const;
    void setErrorPage(const QString& error);

    QString name_;
    QNetworkAccessManager* network_;
    QPointer<QNetworkReply> reply_;
    bool navigated_ = false;
    bool headersReported_ = false;
    QUrl address_;
    mutable QByteArray bytes_;
    QByteArray contentType_;
};

} // namespace nimbra::forecast
