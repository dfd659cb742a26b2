// A real HTTP server on 127.0.0.1 inside the test process (a QTcpServer on the
// main thread's event loop) that answers each path with a canned response.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTcpServer>

#include <map>

class QTcpSocket;

namespace kivtest {

struct Canned {
    int status = 200;
    QByteArray body;
    qint64 content_length = -1; // -1: the body's length
    qsizetype send = -1;        // bytes of the body actually sent (-1: all)
};

class CannedServer {
public:
    CannedServer(); // listens on a free port of 127.0.0.1
    quint16 port() const { return server_.serverPort(); }
    // The address of the folder "/models/" on this server.
    QString base() const;

    std::map<QByteArray, Canned> routes; // by path; others get a 404
    QList<QByteArray> requests;          // the paths asked for, in order

private:
    void reply(QTcpSocket* s, const QByteArray& path);
    QTcpServer server_;
};

// A body that starts like a ggml model file ("lmgg") followed by n bytes of `fill`.
QByteArray model_like(qsizetype n, char fill);

} // namespace kivtest
