// The certificate every DTLS transport of this process shows its peers: an ECDSA P-256 key and a
// self-signed certificate for it, as one PEM text (certificate first, then the key), the form the
// DTLS elements take. An elliptic-curve key makes each handshake's signatures a fraction of a
// millisecond where the elements' own RSA key costs milliseconds on each side.
//
// Made once per process, at the first call (any thread; later calls wait for it and share it).
// WebRtcBinPeerConnectionFactory asks for it ahead of the first connection, off the connect path.
// Empty when the key or the certificate could not be made; the transports then keep their own.
// The key never leaves the process and is never written to a log.
#pragma once

#include <string>

namespace farhand::platform {

class DtlsCertificate {
 public:
  static const std::string &pem();
};

}  // namespace farhand::platform
