/*
 * Serves registered files from callbacks set up in the constructor: bytes gather until the request
 * head is whole, then the target is recorded and looked up, and the file is read from disk at that
 * moment. Recording comes before the lookup, so targets() also shows requests that got 404.
 */
#include "ArchiveServer.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <memory>

namespace farhand::testservice {

ArchiveServer::ArchiveServer(const QSslCertificate &certificate, const QSslKey &key) {
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.setLocalCertificate(certificate);
  configuration.setPrivateKey(key);
  configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
  server_.setSslConfiguration(configuration);
  QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, [this] {
    while (auto *socket = qobject_cast<QSslSocket *>(server_.nextPendingConnection())) {
      QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
      // Held by the readyRead callback, so it lasts as long as that connection; a head may arrive
      // in several reads.
      auto head = std::make_shared<QByteArray>();
      QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, head] {
        head->append(socket->readAll());
        if (!head->contains("\r\n\r\n")) return;
        // "GET /a.zip HTTP/1.1" gives "/a.zip"; value(1) gives an empty target when there is no
        // second word.
        const std::string target = head->split(' ').value(1).toStdString();
        head->clear();
        targets_.push_back(target);
        const auto found = files_.find(target);
        QByteArray body;
        // Stays 404 also when the name is registered but its file cannot be opened.
        int status = 404;
        if (found != files_.end()) {
          QFile file(QString::fromStdString(found->second.string()));
          if (file.open(QIODevice::ReadOnly)) {
            body = file.readAll();
            status = 200;
          }
        }
        socket->write("HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Not Found") +
                      "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
      });
    }
  });
  server_.listen(QHostAddress::LocalHost, 0);
}

}  // namespace farhand::testservice
