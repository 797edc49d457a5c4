/*
 * Generates a P-256 key and a certificate signed with that same key, and returns both as one PEM
 * string. pem() runs make() on its first call and hands out the same string from then on. Any
 * failing step inside make() gives an empty string, and that result is kept as well, with no
 * second attempt.
 */
#include "Platform/DtlsCertificate.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>

namespace farhand::platform {
namespace {

// Takes the library's free function as a template argument, so the pointers below release their
// objects on every return path, the early failures included.
template <typename T, void (*Free)(T *)>
struct Deleter {
  void operator()(T *value) const { Free(value); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

std::string make() {
  const Key key(EVP_EC_gen("P-256"));
  const Certificate certificate(X509_new());
  if (!key || !certificate) return {};
  unsigned char serial[8];
  if (RAND_bytes(serial, sizeof serial) != 1) return {};
  serial[0] &= 0x7f;  // positive
  std::uint64_t number = 0;
  // The first byte becomes the most significant. With its top bit cleared above, the number stays
  // below 2^63.
  for (unsigned char byte : serial) number = number << 8 | byte;
  // The name belongs to the certificate and must not be freed here. It is filled in place and then
  // also set as the issuer, as a self-signed certificate needs. Signing comes last in the chain
  // because the signature covers the fields set before it.
  X509_NAME *name = X509_get_subject_name(certificate.get());
  // A peer checks the certificate's fingerprint against the signed description, never its name or
  // dates; they are kept plain. Valid from a day ago (clocks differ) for thirty days.
  const bool filled =
      X509_set_version(certificate.get(), 2) == 1 &&
      ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate.get()), number) == 1 &&
      X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -24 * 3600) != nullptr &&
      X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 30L * 24 * 3600) != nullptr &&
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("farhand"), -1, -1,
                                 0) == 1 &&
      X509_set_issuer_name(certificate.get(), name) == 1 && X509_set_pubkey(certificate.get(), key.get()) == 1 &&
      X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0;
  if (!filled) return {};
  const Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), certificate.get()) != 1 ||
      PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return {};
  }
  char *data = nullptr;
  // The pointer leads into the BIO's own buffer, so the text is copied out before the BIO is freed
  // on return.
  const long length = BIO_get_mem_data(bio.get(), &data);
  if (length <= 0 || data == nullptr) return {};
  return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace

const std::string &DtlsCertificate::pem() {
  // The language runs this initialisation once, even when several threads arrive together.
  static const std::string text = make();
  return text;
}

}  // namespace farhand::platform
