// A small HTTP/1.1 server on 127.0.0.1 for tests of REST clients: it records every request and
// answers each with what the test's handler returns, closing the connection after every answer.
//
// Lives on the test's thread and is driven by its event loop. Understands a request line, headers
// and a body of Content-Length bytes; nothing else of HTTP (no chunked bodies, no keep-alive).
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace farhand::testing {

class ScriptedHTTPServer {
 public:
  struct Request {
    std::string method;
    // The request target: path and query as sent.
    std::string target;
    // Header names in lower case; a repeated header keeps its last value.
    std::map<std::string, std::string> headers;
    std::string body;

    bool hasHeader(const std::string &name) const { return headers.contains(name); }
    std::string header(const std::string &name) const {
      const auto found = headers.find(name);
      return found == headers.end() ? std::string() : found->second;
    }
  };

  struct Response {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers = {};
  };

  using Handler = std::function<Response(const Request &)>;

  explicit ScriptedHTTPServer(Handler handler = {}) : handler_(std::move(handler)) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (auto *socket = server_.nextPendingConnection())
        accept(socket);
    });
  }

  void setHandler(Handler handler) { handler_ = std::move(handler); }
  // Answers the next requests with these responses in order, then with the last one again.
  void script(std::vector<Response> responses) {
    handler_ = [responses = std::move(responses), next = std::size_t{0}](const Request &) mutable {
      const auto &response = responses.at(std::min(next, responses.size() - 1));
      ++next;
      return response;
    };
  }

  quint16 port() const { return server_.serverPort(); }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port()); }
  const std::vector<Request> &requests() const { return requests_; }
  void close() { server_.close(); }

  static Response json(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("Content-Type", "application/json");
    return Response{status, std::move(body), std::move(headers)};
  }
  // The service's error envelope.
  static Response error(int status, const std::string &code, const std::string &extraMembers = "",
                        std::vector<std::pair<std::string, std::string>> headers = {}) {
    return json(status, R"({"error":{"code":")" + code + R"(","message":"failed: )" + code + "\"" + extraMembers + "}}",
                std::move(headers));
  }

 private:
  void accept(QTcpSocket *socket) {
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
      buffer->append(socket->readAll());
      const auto headEnd = buffer->indexOf("\r\n\r\n");
      if (headEnd < 0) return;
      Request request;
      const auto lines = buffer->left(headEnd).split('\n');
      const auto requestLine = lines.value(0).trimmed().split(' ');
      request.method = requestLine.value(0).toStdString();
      request.target = requestLine.value(1).toStdString();
      qsizetype length = 0;
      for (qsizetype i = 1; i < lines.size(); ++i) {
        const auto line = lines[i].trimmed();
        const auto colon = line.indexOf(':');
        if (colon <= 0) continue;
        const auto name = line.left(colon).trimmed().toLower().toStdString();
        const auto value = line.mid(colon + 1).trimmed().toStdString();
        request.headers[name] = value;
        if (name == "content-length") length = std::stoll(value);
      }
      if (buffer->size() < headEnd + 4 + length) return;
      request.body = buffer->mid(headEnd + 4, length).toStdString();
      buffer->clear();
      requests_.push_back(request);
      const auto response = handler_ ? handler_(request) : Response{404, "", {}};
      QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Scripted\r\n";
      for (const auto &[name, value] : response.headers) {
        out += QByteArray::fromStdString(name) + ": " + QByteArray::fromStdString(value) + "\r\n";
      }
      out += "Content-Length: " + QByteArray::number(static_cast<qsizetype>(response.body.size())) + "\r\n";
      out += "Connection: close\r\n\r\n";
      out += QByteArray::fromStdString(response.body);
      socket->write(out);
      socket->disconnectFromHost();
    });
  }

  QTcpServer server_;
  Handler handler_;
  std::vector<Request> requests_;
};

}  // namespace farhand::testing
