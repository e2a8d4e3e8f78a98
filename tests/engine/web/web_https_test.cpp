// https: the certificate chain and the host name are always checked. A small TLS server on
// 127.0.0.1 (OpenSSL, certificates made at test time) answers every request it accepts with "ok".
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/core/Log.h"
#include "engine/web/WebRequest.h"
#include "support/TestSupport.h"

using engine::WebRequest;
using engine::WebResult;
using testsupport::writeFile;
namespace fs = std::filesystem;

namespace {

// Both members hold PEM text, not paths; the test writes them to files because the server and the
// request load them by path.
struct Pem {
  std::string cert, key;
};

// A self-signed certificate whose subject alternative name is `san` ("IP:127.0.0.1", "DNS:x").
Pem makeCertificate(const std::string& san) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x = X509_new();
  // The version field counts from zero, so 2 means X.509 v3, the version that may carry the
  // extensions added below.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  // Valid from one hour ago to one hour ahead, so a chain check at test time can't fail on the
  // dates.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("halvorn test"), -1, -1,
                             0);
  // Issuer equals subject, which makes the certificate self-signed: it can serve as its own trust
  // anchor.
  X509_set_issuer_name(x, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  // CA:TRUE and keyCertSign let the certificate act as an issuer, and digitalSignature lets the
  // same one identify the server in the handshake.
  for (auto [nid, value] :
       {std::pair{NID_subject_alt_name, san.c_str()}, std::pair{NID_basic_constraints, "critical,CA:TRUE"},
        std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signing comes after every field and extension is set, since the signature covers them all and
  // a later change would invalidate it.
  X509_sign(x, key, EVP_sha256());
  Pem pem;
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, x);
  char* data = nullptr;
  long n = BIO_get_mem_data(b, &data);
  // `data` points into the BIO's own memory, so the text is copied out before BIO_free.
  pem.cert.assign(data, static_cast<size_t>(n));
  BIO_free(b);
  b = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
  n = BIO_get_mem_data(b, &data);
  pem.key.assign(data, static_cast<size_t>(n));
  BIO_free(b);
  X509_free(x);
  EVP_PKEY_free(key);
  return pem;
}

// Serves one connection at a time on its own thread, from construction to destruction. A client
// that breaks off the handshake costs only its own connection; the loop then accepts the next.
class TlsServer {
 public:
  // The zeroed address leaves the port at 0, so the system picks a free one and getsockname reads
  // it back. Listening starts before the thread does, so a client may connect as soon as the
  // constructor returns.
  TlsServer(const fs::path& certFile, const fs::path& keyFile) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(ctx_, certFile.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(ctx_, keyFile.c_str(), SSL_FILETYPE_PEM);
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The flag is set before the shutdown that wakes a blocked accept, so serve() ends either way.
  // The join comes before SSL_CTX_free because serve() still uses the context.
  ~TlsServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    SSL_CTX_free(ctx_);
  }
  int port() const { return port_; }
  // Requests that arrived over an established channel.
  int answered() const { return answered_.load(); }

 private:
  void serve() {
    while (!stop_) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      // Reads give up after two seconds, handshake included, so a silent client can't hold up the
      // loop or the destructor's join for good.
      timeval tv{2, 0};
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, c);
      if (SSL_accept(ssl) == 1) {
        std::string request;
        char buf[1024];
        // Reads up to the blank line that ends the headers, which may take several reads; a body
        // is not waited for.
        while (request.find("\r\n\r\n") == std::string::npos) {
          int n = SSL_read(ssl, buf, sizeof buf);
          if (n <= 0) break;
          request.append(buf, static_cast<size_t>(n));
        }
        // Counted only when a whole request came through the channel.
        if (request.find("\r\n\r\n") != std::string::npos) {
          std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
          SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
          ++answered_;
        }
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      ::close(c);
    }
  }

  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::thread thread_;
};

TEST(WebHttps, CertificateChainAndHostNameAreChecked) {
  // The test server writes to clients that may have hung up after refusing its certificate.
  std::signal(SIGPIPE, SIG_IGN);
  engine::Log::setEcho(false);
  testsupport::TempDir dir("halvorn-https");
  const fs::path& tmp = dir.path;
  struct Case {
    std::string san;
    bool trusted;  // the test's certificate handed over as the trust anchor
    WebResult result;
  } cases[] = {
      {"IP:127.0.0.1", true, WebResult::Success},
      {"IP:127.0.0.1", false, WebResult::ConnectionError},      // unknown issuer
      {"DNS:other.example", true, WebResult::ConnectionError},  // names another host
      {"IP:127.0.0.2", true, WebResult::ConnectionError},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.san + (c.trusted ? " trusted" : " untrusted"));
    Pem pem = makeCertificate(c.san);
    writeFile(tmp / "cert.pem", pem.cert);
    writeFile(tmp / "key.pem", pem.key);
    // Same name and address but a freshly generated key, so using it as the anchor leaves the
    // served certificate's issuer unknown.
    writeFile(tmp / "other.pem", makeCertificate("IP:127.0.0.1").cert);
    TlsServer server(tmp / "cert.pem", tmp / "key.pem");
    auto r = WebRequest::get("https://127.0.0.1:" + std::to_string(server.port()) + "/x");
    r->setCaFile((tmp / (c.trusted ? "cert.pem" : "other.pem")).string());
    r->setTimeoutMs(5000);
    r->sendBlocking();
    EXPECT_EQ(r->result(), c.result) << r->error();
    if (c.result == WebResult::Success) {
      EXPECT_EQ(r->data(), "ok");
      EXPECT_EQ(r->responseCode(), 200);
    } else {
      // No status, and no request counted by the server: the client gave up during the handshake,
      // before sending anything over the channel.
      EXPECT_EQ(r->responseCode(), 0);
      EXPECT_EQ(server.answered(), 0);
    }
  }
  engine::Log::setEcho(true);
}

}  // namespace
