#include "engine/contract/TlsContext.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace velmora::contract {

namespace {

namespace ssl = boost::asio::ssl;

// OpenSSL's reason for the last failure, emptying its error queue.
std::string openSslReason() {
  std::string reason;
  while (const unsigned long code = ERR_get_error()) {
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    reason = text;  // the last one names the step that failed
  }
  return reason.empty() ? "unknown OpenSSL error" : reason;
}

Result<void> readable(const std::string& what, const std::string& file) {
  if (file.empty()) return Failure{"no " + what + " file given"};
  std::ifstream in(file, std::ios::binary);
  if (!in) return Failure{"cannot read the " + what + " " + file + ": " + std::strerror(errno)};
  return {};
}

std::string timeText(const ASN1_TIME* time) {
  BIO* out = BIO_new(BIO_s_mem());
  std::string text;
  if (out && ASN1_TIME_print(out, time)) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    text.assign(data, static_cast<std::size_t>(size));
  }
  BIO_free(out);
  return text;
}

// Clients refuse a certificate outside its validity, so a server with one
// would only fail every handshake: it is better not to start.
Result<void> currentlyValid(const X509* certificate, const std::string& file) {
  if (X509_cmp_current_time(X509_get0_notAfter(certificate)) <= 0)
    return Failure{"the certificate " + file + " expired on " + timeText(X509_get0_notAfter(certificate))};
  if (X509_cmp_current_time(X509_get0_notBefore(certificate)) >= 0)
    return Failure{"the certificate " + file + " is not valid before " + timeText(X509_get0_notBefore(certificate))};
  return {};
}

// The key of a PEM file. A key under a passphrase is refused rather than
// asked for: a service has nobody at a terminal to type it.
EVP_PKEY* privateKeyOf(const std::string& file) {
  BIO* in = BIO_new_file(file.c_str(), "r");
  if (!in) return nullptr;
  const auto noPassphrase = [](char*, int, int, void*) { return 0; };
  EVP_PKEY* key = PEM_read_bio_PrivateKey(in, nullptr, noPassphrase, nullptr);
  BIO_free(in);
  return key;
}

}  // namespace

Result<std::shared_ptr<ssl::context>> serverTlsContext(const TlsFiles& files) {
  for (const auto& [what, file] : {std::pair{"certificate", files.certificateFile}, {"private key", files.keyFile}}) {
    const Result<void> ok = readable(what, file);
    if (!ok) return Failure{ok.error()};
  }
  auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
  SSL_CTX* native = context->native_handle();
  ERR_clear_error();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  SSL_CTX_set_options(native, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);

  if (SSL_CTX_use_certificate_chain_file(native, files.certificateFile.c_str()) != 1)
    return Failure{"the certificate " + files.certificateFile + " cannot be used: " + openSslReason()};
  const X509* certificate = SSL_CTX_get0_certificate(native);
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(privateKeyOf(files.keyFile), EVP_PKEY_free);
  if (!key) {
    return Failure{"the private key " + files.keyFile + " cannot be used (a PEM key without a passphrase is needed): " +
                   openSslReason()};
  }
  if (X509_check_private_key(certificate, key.get()) != 1) {
    ERR_clear_error();
    return Failure{"the private key " + files.keyFile + " does not belong to the certificate " +
                   files.certificateFile};
  }
  if (SSL_CTX_use_PrivateKey(native, key.get()) != 1)
    return Failure{"the private key " + files.keyFile + " cannot be used: " + openSslReason()};
  const Result<void> valid = currentlyValid(certificate, files.certificateFile);
  if (!valid) return Failure{valid.error()};
  return context;
}

}  // namespace velmora::contract
