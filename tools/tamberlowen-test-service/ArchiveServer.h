// An HTTPS server on 127.0.0.1 that serves release archives for the self-update tests: GET /<name>
// answers the bytes of the file registered under that name, anything else 404. TLS through
// QSslServer with a certificate and key the test made (signed by a test certificate authority the
// test generated with openssl); the client must trust that authority on its own. Test
// infrastructure, not a product feature. Main thread; one request per connection.
#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace farhand::testservice {

class ArchiveServer {
 public:
  // Listens on 127.0.0.1 at a free port; isListening() tells whether it could.
  ArchiveServer(const QSslCertificate &certificate, const QSslKey &key);

  bool isListening() const { return server_.isListening(); }
  quint16 port() const { return server_.serverPort(); }
  // "https://localhost:<port>": the certificate names localhost.
  std::string origin() const { return "https://localhost:" + std::to_string(port()); }

  void serve(const std::string &name, const std::filesystem::path &file) { files_["/" + name] = file; }
  // The request targets received, in order.
  const std::vector<std::string> &targets() const { return targets_; }

 private:
  QSslServer server_;
  std::map<std::string, std::filesystem::path> files_;
  std::vector<std::string> targets_;
};

}  // namespace farhand::testservice
