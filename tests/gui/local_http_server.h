// A tiny HTTP server on 127.0.0.1 (or another loopback address, for a second
// site) that stands in for the web sites the program talks to; with
// kHttps it speaks TLS with a self-signed certificate, which the engine
// refuses. It answers every GET with a small page titled after the
// request's path and records each request target (path and query) received.
// Some paths answer otherwise:
//   /redirect?to=ADDRESS  a 302 redirect to ADDRESS (percent-encoded);
//   /link?to=ADDRESS      a page whose top-left corner is one link to ADDRESS
//                         ("&new=1": a link that asks for a new window);
//   /status/CODE          a small page with that HTTP status;
//   /hang                 nothing: the connection stays open, unanswered;
//   /hang-after-start     the start of a page, then nothing;
//   /close                the connection closed without an answer;
//   a path given to Put   the body put there.
// With `fail_with` set, every request is answered with that status; with
// `redirect_every_request_to`, by a redirect there (as a captive portal
// does); with `hang`, not at all.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>
#include <memory>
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
  enum Scheme { kHttp, kHttps };

  explicit LocalHttpServer(Scheme scheme = kHttp, const QString& address = "127.0.0.1")
      : scheme_(scheme), address_(address) {
    if (scheme == kHttps) {
      auto* tls = new QSslServer;
      QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
      configuration.setLocalCertificate(QSslCertificate(QByteArray(kCertificate)));
      configuration.setPrivateKey(QSslKey(QByteArray(kPrivateKey), QSsl::Ec));
      tls->setSslConfiguration(configuration);
      server_.reset(tls);
    } else {
      server_ = std::make_unique<QTcpServer>();
    }
    server_->listen(QHostAddress(address));
    port_ = server_->serverPort();  // kept for the addresses once closed
    QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, server_.get(), [this] {
      while (QTcpSocket* socket = server_->nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Serve(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }

  // "127.0.0.1:port", the form the host settings take.
  QString Host() const { return address_ + ':' + QString::number(port_); }
  QString Root() const { return (scheme_ == kHttps ? "https://" : "http://") + Host(); }

  // The addresses of the special paths above.
  QString RedirectTo(const QString& address) const { return Root() + "/redirect?to=" + Encoded(address); }
  QString LinkTo(const QString& address, bool new_window = false) const {
    return Root() + "/link?to=" + Encoded(address) + (new_window ? "&new=1" : "");
  }

  void Put(const QString& path, const QByteArray& body, const QByteArray& content_type = "text/html") {
    bodies_[path] = {body, content_type};
  }
  // Stops listening: connections to the port are refused from now on.
  void Close() { server_->close(); }

  // Request targets received so far, e.g. "/custom?q=lavender&sa=Search".
  QStringList requests;
  int fail_with = 0;
  QString redirect_every_request_to;
  bool hang = false;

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
    if (hang) return;
    if (!redirect_every_request_to.isEmpty()) {
      status = "302 Found";
      headers += "Location: " + redirect_every_request_to.toUtf8() + "\r\n";
    } else if (fail_with != 0) {
      status = QByteArray::number(fail_with) + " Failed";
    } else if (path == "/redirect") {
      status = "302 Found";
      headers += "Location: " + to().toUtf8() + "\r\n";
    } else if (path == "/link") {
      const QByteArray target_window = query.hasQueryItem("new") ? " target=\"_blank\"" : "";
      body = "<html><head><title>Page /link</title></head><body style=\"margin:0\"><a id=\"link\" href=\"" +
             to().toHtmlEscaped().toUtf8() + "\"" + target_window +
             " style=\"display:block;width:300px;height:200px\">the link</a></body></html>";
    } else if (path == "/hang") {
      return;
    } else if (path == "/hang-after-start") {
      socket->write("HTTP/1.0 200 OK\r\n" + headers + "\r\n<html><head><title>Page /hang-after-start</title></head>" +
                    "<body>the start" + QByteArray(2048, ' '));
      return;
    } else if (path == "/close") {
      socket->disconnectFromHost();
      return;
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

  // A self-signed certificate for 127.0.0.1 and 127.0.0.2, made for these
  // tests only, and its key.
  static constexpr char kCertificate[] = R"(-----BEGIN CERTIFICATE-----
MIIBljCCATygAwIBAgIUKW5ZbcDpJ1IsGFr32PQ3OV+JEnMwCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI3MDEwNDIxNTQ1MVoYDzIxMjYxMjEx
MjE1NDUxWjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAARN5kuOGs6nIDyN/LdGwAAkBiQML2phe9492//kM3C+iD9CGlrMo4rd
XqNWXSg6CRnAWSU5HI2nvi9qwPHFlJM+o2owaDAdBgNVHQ4EFgQUT6Yg9187HGhZ
E0chMyEEtV/nr0MwHwYDVR0jBBgwFoAUT6Yg9187HGhZE0chMyEEtV/nr0MwDwYD
VR0TAQH/BAUwAwEB/zAVBgNVHREEDjAMhwR/AAABhwR/AAACMAoGCCqGSM49BAMC
A0gAMEUCIET9jnEX/C3v/Qp9ZQ/TKRlbKCbXogkhFmhcB+pwK5ucAiEA8PECDZ/A
DvvNQWUOnsOv6AAlQOrwVpnn8Jzhs4V5rRQ=
-----END CERTIFICATE-----
)";
  static constexpr char kPrivateKey[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgaHQBnDVSxYy6jI5P
LsO/enqtwrLAoxgJGq9omk+7ADqhRANCAARN5kuOGs6nIDyN/LdGwAAkBiQML2ph
e9492//kM3C+iD9CGlrMo4rdXqNWXSg6CRnAWSU5HI2nvi9qwPHFlJM+
-----END PRIVATE KEY-----
)";

  Scheme scheme_;
  QString address_;
  std::unique_ptr<QTcpServer> server_;
  quint16 port_ = 0;
  QHash<QTcpSocket*, QByteArray> pending_;
  QHash<QString, std::pair<QByteArray, QByteArray>> bodies_;
};
