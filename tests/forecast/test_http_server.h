// A small HTTP/1.1 server on 127.0.0.1 for the page view tests. Each path has a
// canned response; a response may be held open after part of its body (a slow
// page) or redirect elsewhere. It serves in the test's own event loop.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <ostream>

// Readable QStrings in test failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace nimbra::forecast::test {

class TestHttpServer {
public:
    struct Response {
        int status = 200;
        QByteArray contentType = "text/html; charset=utf-8";
        QByteArray body;
        QByteArray location;  // a redirect's target
        int holdAfter = -1;   // send this many body bytes, then keep the connection open
    };

    TestHttpServer()
    {
        if (!server_.listen(QHostAddress::LocalHost, 0))
            qFatal("test server cannot listen: %s", qPrintable(server_.errorString()));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                accept(socket);
        });
    }

    void route(const QString& pathAndQuery, Response response) { routes_[pathAndQuery] = std::move(response); }
    QString url(const QString& pathAndQuery) const
    {
        return QString("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(pathAndQuery);
    }
    // The paths asked for, in order.
    const QStringList& requests() const { return requests_; }
    // Sends the rest of every held response and closes it.
    void releaseHeld()
    {
        for (auto& [socket, rest] : held_)
            if (socket) {
                socket->write(rest);
                socket->disconnectFromHost();
            }
        held_.clear();
    }

private:
    void accept(QTcpSocket* socket)
    {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            QByteArray& request = pending_[socket];
            request += socket->readAll();
            if (!request.contains("\r\n\r\n"))
                return;
            const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
            pending_.remove(socket);
            answer(socket, line.size() >= 2 ? QString::fromLatin1(line[1]) : QString());
        });
    }

    void answer(QTcpSocket* socket, const QString& path)
    {
        requests_ << path;
        const auto it = routes_.constFind(path);
        Response r = it != routes_.constEnd() ? *it : Response{404, "text/plain", "", "", -1};
        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " " + reason(r.status) + "\r\n";
        head += "Content-Type: " + r.contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        if (!r.location.isEmpty())
            head += "Location: " + r.location + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        if (r.holdAfter >= 0 && r.holdAfter < r.body.size()) {
            socket->write(r.body.left(r.holdAfter));
            held_.append({QPointer<QTcpSocket>(socket), r.body.mid(r.holdAfter)});
            return;
        }
        socket->write(r.body);
        socket->disconnectFromHost();
    }

    static QByteArray reason(int status)
    {
        switch (status) {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 404: return "Not Found";
        default: return "Status";
        }
    }

    QTcpServer server_;
    QHash<QString, Response> routes_;
    QHash<QTcpSocket*, QByteArray> pending_;
    QList<std::pair<QPointer<QTcpSocket>, QByteArray>> held_;
    QStringList requests_;
};

} // namespace nimbra::forecast::test
