// A tiny HTTP server on 127.0.0.1 that stands in for the web sites the
// program talks to. It answers every GET with a small page titled after the
// request's path and records each request target (path and query) received.
// Some paths answer otherwise:
//   /redirect?to=ADDRESS  a 302 redirect to ADDRESS (percent-encoded);
//   /link?to=ADDRESS      a page whose top-left corner is one link to ADDRESS
//                         ("&new=1": a link that asks for a new window);
//   /status/CODE          a small page with that HTTP status;
//   a path given to Put   the body put there.
// With `fail_with` set, every request is answered with that status.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>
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
    port_ = server_.serverPort();  // kept for the addresses once closed
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Serve(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }

  // "127.0.0.1:port", the form the host settings take.
  QString Host() const { return "127.0.0.1:" + QString::number(port_); }
  QString Root() const { return "http://" + Host(); }

  // The addresses of the special paths above.
  QString RedirectTo(const QString& address) const { return Root() + "/redirect?to=" + Encoded(address); }
  QString LinkTo(const QString& address, bool new_window = false) const {
    return Root() + "/link?to=" + Encoded(address) + (new_window ? "&new=1" : "");
  }

  void Put(const QString& path, const QByteArray& body, const QByteArray& content_type = "text/html") {
    bodies_[path] = {body, content_type};
  }
  // Stops listening: connections to the port are refused from now on.
  void Close() { server_.close(); }

  // Request targets received so far, e.g. "/custom?q=lavender&sa=Search".
  QStringList requests;
  int fail_with = 0;

  // The targets whose path is `path` (query ignored).
  QStringList RequestsFor(const QString& path) const {
    QStringList found;
    for (const QString& target : requests) {
      if (target.section('?', 0, 0) == path) found << target;
    }
    return found;
  }

 private:
  static QString Encoded(const QString& address) { return QString::fromLatin1(QUrl::toPercentEncoding(address)); }

  void Serve(QTcpSocket* socket) {
    QByteArray& buffer = pending_[socket];
    buffer += socket->readAll();
    if (!buffer.contains("\r\n\r\n")) return;
    const QList<QByteArray> request_line = buffer.left(buffer.indexOf("\r\n")).split(' ');
    pending_.remove(socket);
    const QString target = request_line.size() > 1 ? QString::fromLatin1(request_line[1]) : QString();
    requests << target;
    const QString path = target.section('?', 0, 0);
    const QUrlQuery query(target.section('?', 1));
    const QByteArray title = path.toHtmlEscaped().toUtf8();
    QByteArray status = "200 OK";
    QByteArray headers = "Content-Type: text/html; charset=utf-8\r\n";
    QByteArray body = "<html><head><title>Page " + title + "</title></head><body>ok</body></html>";
    const auto to = [&] { return query.queryItemValue("to", QUrl::FullyDecoded); };
    if (fail_with != 0) {
      status = QByteArray::number(fail_with) + " Failed";
    } else if (path == "/redirect") {
      status = "302 Found";
      headers += "Location: " + to().toUtf8() + "\r\n";
    } else if (path == "/link") {
      const QByteArray target_window = query.hasQueryItem("new") ? " target=\"_blank\"" : "";
      body = "<html><head><title>Page /link</title></head><body style=\"margin:0\"><a id=\"link\" href=\"" +
             to().toHtmlEscaped().toUtf8() + "\"" + target_window +
             " style=\"display:block;width:300px;height:200px\">the link</a></body></html>";
    } else if (path.startsWith("/status/")) {
      status = path.mid(8).toLatin1() + " Status";
    } else if (const auto put = bodies_.constFind(path); put != bodies_.constEnd()) {
      body = put->first;
      headers = "Content-Type: " + put->second + "\r\n";
    }
    socket->write("HTTP/1.0 " + status + "\r\n" + headers + "Content-Length: " + QByteArray::number(body.size()) +
                  "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  quint16 port_ = 0;
  QHash<QTcpSocket*, QByteArray> pending_;
  QHash<QString, std::pair<QByteArray, QByteArray>> bodies_;
};
