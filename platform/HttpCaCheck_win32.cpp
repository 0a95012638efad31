/*
 * Checks an HTTPS server's certificate against a CA file of the caller's choosing. The PEM text is
 * first turned into an in-memory store; the certificate taken from a WinHTTP request is then built
 * into a chain with that store's help. The chain's root must itself be in the store, and the SSL
 * policy must accept the host name. The store and host must therefore be set before a check, and a
 * refusal leaves its reason in error.
 */
#include "platform/HttpCaCheck_win32.h"

#include <vector>

#include "platform/NamedFile.h"
#include "platform/SystemMessage_win32.h"

namespace platform::http {
namespace {
// More than any bundle of CA certificates holds.
constexpr size_t kMaxCaFileBytes = 4 << 20;
}  // namespace

HCERTSTORE LoadCaStore(const std::string& path, std::string& error) {
  // Read without waiting: a device or a pipe at the name is refused, not read.
  std::string pem, why;
  if (!platform::ReadRegularFile(path, kMaxCaFileBytes, pem, why)) {
    error = "cannot read the CA file " + path + " (" + why + ")";
    return nullptr;
  }
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
  if (!store) {
    error = "cannot make a certificate store: " + platform::SystemMessage(GetLastError());
    return nullptr;
  }
  int added = 0;
  const std::string begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
  // The search resumes one character past the last BEGIN, so a block that cannot be decoded is
  // skipped and later ones still count. A BEGIN with no END after it finishes the loop, keeping
  // what was added before.
  for (size_t at = pem.find(begin); at != std::string::npos; at = pem.find(begin, at + 1)) {
    const size_t stop = pem.find(end, at);
    if (stop == std::string::npos) break;
    const std::string block = pem.substr(at, stop + end.size() - at);
    DWORD size = 0;
    // With no buffer this call only reports the decoded size; the second call fills der and sets
    // size to the bytes written.
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                              &size, nullptr, nullptr))
      continue;
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                              &size, nullptr, nullptr))
      continue;
    if (CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_ALWAYS, nullptr))
      ++added;
  }
  if (added == 0) {
    CertCloseStore(store, 0);
    error = "no certificate in the CA file " + path;
    return nullptr;
  }
  return store;
}

bool CaCheck::Accepts(PCCERT_CONTEXT server) {
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (!CertGetCertificateChain(nullptr, server, nullptr, store, &para, 0, nullptr, &chain)) {
    error = "cannot build the certificate chain: " + platform::SystemMessage(GetLastError());
    return false;
  }
  bool ok = false;
  const CERT_SIMPLE_CHAIN* simple = chain->cChain > 0 ? chain->rgpChain[0] : nullptr;
  // A root unknown to Windows is expected here, since the store is searched for it below. Any
  // other error bit refuses the chain, a partial chain included, so an intermediate alone in the
  // CA file is not enough.
  const DWORD allowed = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                        CERT_TRUST_IS_OFFLINE_REVOCATION;
  if (!simple || simple->cElement == 0) {
    error = "the server's certificate has no chain";
  } else if (chain->TrustStatus.dwErrorStatus & ~allowed) {
    error = "the server's certificate chain is not valid (trust status " +
            std::to_string(chain->TrustStatus.dwErrorStatus) + ")";
  } else {
    PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
    // Looks for this exact certificate, not just one with the same name. The context found is a
    // reference of its own and has to be freed.
    PCCERT_CONTEXT match = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr);
    if (!match) {
      error = "the server's certificate is not issued by the given CA";
    } else {
      CertFreeCertificateContext(match);
      SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
      ssl.cbSize = sizeof ssl;
      ssl.dwAuthType = AUTHTYPE_SERVER;
      ssl.fdwChecks = SECURITY_FLAG_IGNORE_UNKNOWN_CA;  // the root was required to be the CA above
      ssl.pwszServerName = host.data();
      CERT_CHAIN_POLICY_PARA policy{};
      policy.cbSize = sizeof policy;
      policy.pvExtraPolicyPara = &ssl;
      CERT_CHAIN_POLICY_STATUS status{};
      status.cbSize = sizeof status;
      // The return value only tells whether the check could be made; its verdict is in
      // status.dwError.
      if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status))
        error = "cannot check the certificate: " + platform::SystemMessage(GetLastError());
      else if (status.dwError != 0)
        error = "the server's certificate does not fit the host name: " + platform::SystemMessage(status.dwError);
      else ok = true;
    }
  }
  CertFreeCertificateChain(chain);
  return ok;
}

bool CaCheck::AcceptsServerOf(HINTERNET request) {
  PCCERT_CONTEXT server = nullptr;
  DWORD size = sizeof server;
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size) || !server) {
    error = "the server showed no certificate";
    return false;
  }
  // The query handed over a certificate context that this method must free, whatever the verdict.
  const bool ok = Accepts(server);
  CertFreeCertificateContext(server);
  return ok;
}

}  // namespace platform::http
