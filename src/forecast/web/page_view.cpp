#include "page_view.h"

#include "common/cp1251.h"
#include "forecast/document_text.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace nimbra::forecast {

namespace {

QUrl addressUrl(const QString& address)
{
    const QUrl url(address, QUrl::TolerantMode);
    // An address typed without a scheme ("www.example.ru/page") is a web address.
    return url.scheme().isEmpty() ? QUrl::fromUserInput(address) : url;
}

bool isRedirect(int status)
{
    return status >= 300 && status < 400;
}

} // namespace

PageView::PageView(const QString& name, QObject* parent)
    : QObject(parent), name_(name), network_(new QNetworkAccessManager(this))
{
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

PageView::~PageView()
{
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
}

void PageView::navigate(const QString& address)
{
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
        reply_ = nullptr;
    }
    navigated_ = true;
    headersReported_ = false;
    bytes_.clear();
    contentType_.clear();
    address_ = addressUrl(address);

    emit beforeNavigate(address, QString());
    QNetworkRequest request(address_);
    reply_ = network_->get(request);
    connect(reply_, &QNetworkReply::redirected, this, &PageView::onRedirected);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &PageView::onMetaData);
    connect(reply_, &QNetworkReply::readyRead, this, [this] { pullArrivedBytes(); });
    connect(reply_, &QNetworkReply::finished, this, &PageView::onFinished);
}

void PageView::onRedirected(const QUrl& url)
{
    address_ = url;
    headersReported_ = false;
    bytes_.clear();
    emit beforeNavigate(url.toString(), QString());
}

void PageView::onMetaData()
{
    if (!reply_ || headersReported_)
        return;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && isRedirect(status.toInt()) && reply_->hasRawHeader("Location"))
        return; // the redirect's own headers: the page comes from the next address
    headersReported_ = true;
    contentType_ = reply_->rawHeader("Content-Type");
    address_ = reply_->url();
    emit navigateComplete(address_.toString());
}

void PageView::pullArrivedBytes() const
{
    if (reply_ && reply_->isOpen())
        bytes_ += reply_->readAll();
}

void PageView::setErrorPage(const QString& error)
{
    const QString page = QStringLiteral("<html><head><meta charset=\"utf-8\"><title>Страница недоступна</title></head>"
                                        "<body><h1>Страница недоступна</h1><p>%1</p><p>%2</p></body></html>")
                             .arg(address_.toString().toHtmlEscaped(), error.toHtmlEscaped());
    bytes_ = page.toUtf8();
    contentType_ = "text/html; charset=utf-8";
}

void PageView::onFinished()
{
    QNetworkReply* reply = reply_;
    if (!reply)
        return;
    pullArrivedBytes();
    reply_ = nullptr;
    reply->deleteLater();

    const auto error = reply->error();
    if (error == QNetworkReply::OperationCanceledError)
        return; // stopped: what has arrived stays the document
    if (!headersReported_) {
        contentType_ = reply->rawHeader("Content-Type");
        headersReported_ = true;
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            emit navigateComplete(address_.toString());
    }
    // A server's own error page (404 with a body) is the document; without a
    // body, or when no server answered, the error text stands in for it.
    const bool serverAnswered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (error != QNetworkReply::NoError && !(serverAnswered && !bytes_.isEmpty())) {
        setErrorPage(reply->errorString());
        emit loadFailed(address_.toString(), reply->errorString());
    } else if (error != QNetworkReply::NoError) {
        emit loadFailed(address_.toString(), reply->errorString());
    }
    emit documentComplete(address_.toString());
    emit documentChanged();
}

void PageView::stopLoading()
{
    if (!reply_)
        return;
    pullArrivedBytes();
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    emit documentChanged();
}

PageDocument PageView::currentDocument() const
{
    if (!navigated_)
        throw NoDocumentError("Документ не загружен");
    pullArrivedBytes();
    return {bytes_.toStdString(), contentType_.toStdString()};
}

QString PageView::documentForDisplay() const
{
    if (!navigated_)
        return {};
    const PageDocument document = currentDocument();
    if (isWindows1251Name(declaredCharset(document)))
        return QString::fromStdString(cp1251ToUtf8(document.bytes));
    return QString::fromUtf8(bytes_);
}

} // namespace nimbra::forecast
