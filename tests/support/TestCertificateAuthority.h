// A certificate authority and a certificate for "localhost" signed by it, made with openssl in a
// folder the test owns (ca.pem, ca.key, server.pem, server.key), for HTTPS servers of the tests.
// Trust it in the test process with QSslConfiguration; a child program trusts it through
// trustFolder() bind-mounted over /etc/ssl/certs in a private mount namespace (Qt 6.4 reads no
// SSL_CERT_FILE or SSL_CERT_DIR). Main thread; the openssl runs block.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <filesystem>

namespace farhand::testing {

struct TestCertificateAuthority {
  explicit TestCertificateAuthority(const std::filesystem::path &folder) : folder(folder) {
    std::filesystem::create_directories(folder);
    run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "ca.key",
         "-out", "ca.pem", "-days", "2", "-subj", "/CN=Tamberlowen test authority"});
    run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "server.key", "-out",
         "server.csr", "-subj", "/CN=localhost"});
    QFile extensions(QString::fromStdString((folder / "server.ext").string()));
    EXPECT_TRUE(extensions.open(QIODevice::WriteOnly));
    extensions.write("subjectAltName=DNS:localhost\n");
    extensions.close();
    run({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
         "server.pem", "-days", "2", "-extfile", "server.ext"});
    authority = QSslCertificate(read("ca.pem"));
    certificate = QSslCertificate(read("server.pem"));
    key = QSslKey(read("server.key"), QSsl::Ec);
  }

  // A folder holding only the authority, under the name OpenSSL looks up by subject hash
  // ("<hash>.0") and as ca-certificates.crt, so it can stand in for /etc/ssl/certs.
  std::filesystem::path trustFolder() {
    const auto trust = folder / "trust";
    if (std::filesystem::exists(trust)) return trust;
    std::filesystem::create_directories(trust);
    const auto hash = run({"x509", "-subject_hash", "-noout", "-in", "ca.pem"}).trimmed().toStdString();
    EXPECT_FALSE(hash.empty());
    std::filesystem::copy_file(folder / "ca.pem", trust / (hash + ".0"));
    std::filesystem::copy_file(folder / "ca.pem", trust / "ca-certificates.crt");
    return trust;
  }

  std::filesystem::path folder;
  QSslCertificate authority;
  QSslCertificate certificate;
  QSslKey key;

 private:
  QByteArray run(const QStringList &arguments) const {
    QProcess openssl;
    openssl.setWorkingDirectory(QString::fromStdString(folder.string()));
    openssl.start("openssl", arguments);
    EXPECT_TRUE(openssl.waitForFinished(60'000)) << arguments.join(' ').toStdString();
    EXPECT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    return openssl.readAllStandardOutput();
  }
  QByteArray read(const char *name) const {
    QFile file(QString::fromStdString((folder / name).string()));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
  }
};

}  // namespace farhand::testing
