// A real HTTP server on 127.0.0.1 inside the test process (a QTcpServer on the
// main thread's event loop) answering each request path with a canned reply.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTcpServer>

#include <map>

namespace kivtest {

struct Canned {
    int status = 200;
    QByteArray body;
    qint64 content_length = -1; // -1: the body's length
    qsizetype send = -1;        // bytes of the body actually sent (-1: all)
};

class CannedServer {
public:
    CannedServer();
    quint16 port() const { return server_.serverPort(); }
    // "http://127.0.0.1:<port>" followed by the path.
    QString url(const QString& path = {}) const;
    // The address of the folder "/models/" on this server.
    QString base() const { return url("/models/"); }

    // Replies by request target (path and query); anything else is a 404.
    std::map<QByteArray, Canned> routes;
    // The request targets in the order they came.
    QList<QByteArray> requests;

private:
    void reply(QTcpSocket* s, const QByteArray& path);
    QTcpServer server_;
};

// An address on 127.0.0.1 where nothing listens (a port just given up).
QString refused_url(const QString& path = {});

// A body that starts like a ggml model file ("lmgg") followed by n bytes of `fill`.
QByteArray model_like(qsizetype n, char fill);

} // namespace kivtest
