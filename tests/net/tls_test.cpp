// TLS peers are verified: a server with a self-signed certificate (made here, at test
// time) is refused instead of being talked to.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "net/client.h"

namespace zelvik::net {
namespace {

// Writes a fresh P-256 key and a self-signed certificate for 127.0.0.1 into `dir`.
bool MakeSelfSigned(const std::filesystem::path& dir) {
  // A fresh P-256 key. The unique_ptrs free the key and the certificate on every return path.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  if (!key || !cert) return false;
  // Version value 2 is X.509 v3, since the field counts from zero.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Valid from one minute ago to one hour ahead, so a small clock difference cannot make it
  // not-yet-valid.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // The issuer equals the subject, which makes the certificate self-signed: no trusted authority
  // signed it.
  X509_set_issuer_name(cert.get(), name);
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return false;

  // Returns true only when the PEM writer reports 1. The file is closed either way.
  auto write = [&](const std::filesystem::path& path, auto&& writer) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    bool ok = writer(f) == 1;
    std::fclose(f);
    return ok;
  };
  // Because of &&, the key file is not written if writing the certificate fails.
  return write(dir / "cert.pem", [&](FILE* f) { return PEM_write_X509(f, cert.get()); }) &&
         write(dir / "key.pem",
               [&](FILE* f) { return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
}

TEST(ClientTLS, RefusesAnUntrustedCertificate) {
  // The process id in the folder name keeps parallel test runs apart.
  auto dir = std::filesystem::temp_directory_path() / ("zelvik-tls-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(MakeSelfSigned(dir));
  httplib::SSLServer server((dir / "cert.pem").c_str(), (dir / "key.pem").c_str());
  ASSERT_TRUE(server.is_valid());
  bool served = false;
  server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    served = true;
    res.set_content("secret", "text/plain");
  });
  // Binding to any port lets the system pick a free one, which is then used in the URL.
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  Request request;
  request.url = "https://127.0.0.1:" + std::to_string(port) + "/";
  // A default Client must reject the handshake, because nothing it trusts signed this certificate.
  auto response = Client().Do(Context::Background(), request);

  // The server is stopped and the folder removed before any ASSERT, so a failing check cannot skip
  // the cleanup.
  server.stop();
  thread.join();
  std::filesystem::remove_all(dir);

  ASSERT_FALSE(response.ok());
  // The error names the certificate, and served stays false: no request reached the handler.
  EXPECT_NE(response.error().Message().find("certificate"), std::string::npos) << response.error().Message();
  EXPECT_FALSE(served);
}

}  // namespace
}  // namespace zelvik::net
