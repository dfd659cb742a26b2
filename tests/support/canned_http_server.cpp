/*
 * Runs a loopback HTTP server on a port the system picks. It reads each connection until the end
 * of the request headers, records the request target and answers from `routes`, then closes the
 * connection. Each socket has its own heap buffer, which is freed with the socket on disconnect.
 * The handlers run on the event loop of the server's thread.
 */
#include "canned_http_server.h"

#include <QTcpSocket>

namespace kivtest {

CannedServer::CannedServer()
{
    // Port 0 lets the system choose a free port, which port() reads back.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
        while (QTcpSocket* s = server_.nextPendingConnection()) {
            auto* buffer = new QByteArray;
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                buffer->append(s->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                // The target is the second word of the request line: "GET /models/a.bin HTTP/1.1"
                // gives "/models/a.bin". A shorter line gives an empty target through value().
                const QList<QByteArray> first = buffer->left(buffer->indexOf("\r\n")).split(' ');
                requests.push_back(first.value(1));
                reply(s, first.value(1));
            });
            QObject::connect(s, &QTcpSocket::disconnected, s, [s, buffer] {
                delete buffer;
                s->deleteLater();
            });
        }
    });
}

QString CannedServer::url(const QString& path) const { return QString("http://127.0.0.1:%1").arg(port()) + path; }

void CannedServer::reply(QTcpSocket* s, const QByteArray& path)
{
    const auto it = routes.find(path);
    const Canned c = it != routes.end() ? it->second : Canned{404, "not here"};
    // content_length can announce more bytes than are sent, and `send` cuts the body, so a test
    // can serve a short or lying reply.
    const qint64 length = c.content_length >= 0 ? c.content_length : c.body.size();
    QByteArray head = QString("HTTP/1.1 %1 %2\r\nContent-Type: application/octet-stream\r\nContent-Length: %3\r\n"
                              "Connection: close\r\n\r\n")
                          .arg(c.status)
                          .arg(c.status == 200 ? "OK" : "Error")
                          .arg(length)
                          .toLatin1();
    s->write(head);
    s->write(c.send >= 0 ? c.body.left(c.send) : c.body);
    // Disconnecting after each reply, together with "Connection: close", gives one request per
    // connection.
    s->disconnectFromHost();
}

QString refused_url(const QString& path)
{
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    // The port is read while the socket is bound and then released, so nothing listens there
    // afterwards.
    const quint16 port = closed.serverPort();
    closed.close();
    return QString("http://127.0.0.1:%1").arg(port) + path;
}

QByteArray model_like(qsizetype n, char fill) { return QByteArray("lmgg") + QByteArray(n, fill); }

} // namespace kivtest
