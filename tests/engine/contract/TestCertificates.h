/*
 * A TestAuthority makes a self-signed certificate authority when built and writes it as PEM. Each
 * issue() call makes a new key pair and a certificate that names the authority as issuer and is
 * signed with the authority's key, then writes both next to it. Both paths share prepare() for
 * version, serial, validity and common name, and extend() for X.509v3 extensions. A verifying
 * client given file() can therefore build a chain to each issued certificate.
 */
#pragma once
// Certificates made by the tests themselves (OpenSSL): a small certificate
// authority that issues server certificates for loopback addresses, valid or
// expired, written as PEM files for a server and its clients to read.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace velmora::testing {

// Paths of the PEM files issue() writes: the certificate and its private key, which is stored
// without a passphrase.
struct CertificateFiles {
  std::string certificate;
  std::string key;
};

class TestAuthority {
 public:
  // A self-signed authority; its certificate is written to folder/<name>-ca.pem.
  TestAuthority(const std::filesystem::path& folder, const std::string& name)
      : folder_(folder), key_(newKey()), certificate_(X509_new(), X509_free) {
    // Valid from one day back to 30 days ahead. Setting the issuer to its own subject and signing
    // with its own key makes it self-signed, and the CA constraint with keyCertSign lets it sign
    // the server certificates.
    prepare(certificate_.get(), name, -1, 30);
    X509_set_issuer_name(certificate_.get(), X509_get_subject_name(certificate_.get()));
    X509_set_pubkey(certificate_.get(), key_.get());
    extend(certificate_.get(), NID_basic_constraints, "critical,CA:TRUE");
    extend(certificate_.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    X509_sign(certificate_.get(), key_.get(), EVP_sha256());
    file_ = (folder / (name + "-ca.pem")).string();
    writeCertificate(certificate_.get(), file_);
  }

  // The file a verifying client trusts.
  const std::string& file() const { return file_; }

  // A server certificate and its key, for the subject alternative names
  // given ("IP:127.0.0.1,IP:::1"), valid from `fromDays` to `toDays` days
  // from now.
  CertificateFiles issue(const std::string& name, const std::string& altNames = "IP:127.0.0.1,IP:::1",
                         long fromDays = -1, long toDays = 30) const {
    // Each issued certificate gets a new P-256 key of its own; only the signature below uses the
    // authority's key_.
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(newKey());
    const std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    prepare(certificate.get(), name, fromDays, toDays);
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(certificate_.get()));
    X509_set_pubkey(certificate.get(), key.get());
    // altNames is a comma list of type:value entries; a verifying client compares the host it
    // connected to with these names.
    extend(certificate.get(), NID_subject_alt_name, altNames.c_str());
    extend(certificate.get(), NID_ext_key_usage, "serverAuth");
    X509_sign(certificate.get(), key_.get(), EVP_sha256());
    CertificateFiles files{(folder_ / (name + ".pem")).string(), (folder_ / (name + ".key")).string()};
    writeCertificate(certificate.get(), files.certificate);
    writeKey(key.get(), files.key);
    return files;
  }

 private:
  using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

  static Key newKey() { return Key(EVP_EC_gen("P-256"), EVP_PKEY_free); }

  static void prepare(X509* certificate, const std::string& name, long fromDays, long toDays) {
    // Shared by every certificate the process makes, so each gets its own serial: 1, 2, 3 and on,
    // in order of creation.
    static long serial = 1;
    // The version field counts from zero, so 2 means X.509 v3, which the extensions below require.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
    // Offsets are seconds from now. fromDays -30 and toDays -1 give a certificate that ended a day
    // ago; 2 and 30 give one that starts in two days.
    X509_gmtime_adj(X509_getm_notBefore(certificate), fromDays * 86400);
    X509_gmtime_adj(X509_getm_notAfter(certificate), toDays * 86400);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
  }

  void extend(X509* certificate, int nid, const char* value) const {
    X509V3_CTX context;
    // The context names the authority as issuer and the given certificate as subject, so
    // extensions that refer to either can be filled in.
    X509V3_set_ctx(&context, certificate_.get(), certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    // X509_add_ext stores a copy, so the extension made here is freed right after.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
  }

  static void writeCertificate(X509* certificate, const std::string& file) {
    std::FILE* out = std::fopen(file.c_str(), "w");
    PEM_write_X509(out, certificate);
    std::fclose(out);
  }

  static void writeKey(EVP_PKEY* key, const std::string& file) {
    std::FILE* out = std::fopen(file.c_str(), "w");
    // No cipher and no passphrase: the key is written in clear for the server to load.
    PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
  }

  std::filesystem::path folder_;
  Key key_;
  std::unique_ptr<X509, decltype(&X509_free)> certificate_;
  std::string file_;
};

}  // namespace velmora::testing
