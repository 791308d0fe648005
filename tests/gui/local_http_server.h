// A tiny HTTP server on 127.0.0.1 that stands in for the web sites the
// program talks to. It answers every GET with a small page titled after the
// request's path and records each request target (path and query) received.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <optional>

// The value of `name` in a form-encoded request target, decoded as the
// search site does: by the character set the form's "ie" field names.
inline QString FormValue(const QString& target, const QString& name) {
  const auto raw = [&](const QString& field) -> std::optional<QByteArray> {
    for (const QString& pair : target.section('?', 1).split('&')) {
      if (pair.section('=', 0, 0) != field) continue;
      QByteArray value = pair.section('=', 1).toLatin1();
      value.replace('+', ' ');
      return QByteArray::fromPercentEncoding(value);
    }
    return std::nullopt;
  };
  const std::optional<QByteArray> value = raw(name);
  if (!value) return "(missing)";
  const QByteArray charset = raw("ie").value_or("ISO-8859-1").toUpper();
  if (charset == "UTF-8") return QString::fromUtf8(*value);
  if (charset == "ISO-8859-1") return QString::fromLatin1(*value);
  return "(unknown character set " + QString::fromLatin1(charset) + ")";
}

class LocalHttpServer {
 public:
  LocalHttpServer() {
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Serve(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }

  // "127.0.0.1:port", the form the host settings take.
  QString Host() const { return "127.0.0.1:" + QString::number(server_.serverPort()); }
  QString Root() const { return "http://" + Host(); }

  // Request targets received so far, e.g. "/custom?q=lavender&sa=Search".
  QStringList requests;

  // The targets whose path is `path` (query ignored).
  QStringList RequestsFor(const QString& path) const {
    QStringList found;
    for (const QString& target : requests) {
      if (target.section('?', 0, 0) == path) found << target;
    }
    return found;
  }

 private:
  void Serve(QTcpSocket* socket) {
    QByteArray& buffer = pending_[socket];
    buffer += socket->readAll();
    if (!buffer.contains("\r\n\r\n")) return;
    const QList<QByteArray> request_line = buffer.left(buffer.indexOf("\r\n")).split(' ');
    pending_.remove(socket);
    const QString target = request_line.size() > 1 ? QString::fromLatin1(request_line[1]) : QString();
    requests << target;
    const QByteArray title = target.section('?', 0, 0).toHtmlEscaped().toUtf8();
    const QByteArray body = "<html><head><title>Page " + title + "</title></head><body>ok</body></html>";
    socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  QHash<QTcpSocket*, QByteArray> pending_;
};
