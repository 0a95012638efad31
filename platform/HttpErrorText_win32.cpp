// WinHTTP's codes in words: Windows' own, from winhttp.dll's message table.
#include "platform/HttpErrorText_win32.h"

#include <winhttp.h>

#include "platform/SystemMessage_win32.h"

namespace platform::http {
namespace {

// The text holds the sentence alone, with no full stop or number, because the lookup adds the code
// in brackets behind it.
struct CodeText {
  DWORD code;
  const char* text;
};

// WinHTTP's codes that a request of ours can meet, in words close to Windows' own.
constexpr CodeText kWinHttpTexts[] = {
    {ERROR_WINHTTP_OUT_OF_HANDLES, "No more handles could be generated at this time"},
    {ERROR_WINHTTP_TIMEOUT, "The operation timed out"},
    {ERROR_WINHTTP_INTERNAL_ERROR, "An internal error occurred in the Microsoft Windows HTTP Services"},
    {ERROR_WINHTTP_INVALID_URL, "The URL is invalid"},
    {ERROR_WINHTTP_UNRECOGNIZED_SCHEME, "The URL does not use a recognized protocol"},
    {ERROR_WINHTTP_NAME_NOT_RESOLVED, "The server name or address could not be resolved"},
    {ERROR_WINHTTP_OPERATION_CANCELLED, "The operation was canceled"},
    {ERROR_WINHTTP_LOGIN_FAILURE, "The login attempt failed"},
    {ERROR_WINHTTP_CANNOT_CONNECT, "A connection with the server could not be established"},
    {ERROR_WINHTTP_CONNECTION_ERROR, "The connection with the server was terminated abnormally"},
    {ERROR_WINHTTP_RESEND_REQUEST, "The request must be resent"},
    {ERROR_WINHTTP_SECURE_CERT_DATE_INVALID, "The date in the certificate is invalid or has expired"},
    {ERROR_WINHTTP_SECURE_CERT_CN_INVALID, "The host name in the certificate is invalid or does not match"},
    {ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED, "A certificate is required to complete client authentication"},
    {ERROR_WINHTTP_SECURE_INVALID_CA,
     "A certificate chain was processed, but terminated in a root certificate which is not trusted by the trust "
     "provider"},
    {ERROR_WINHTTP_SECURE_CERT_REV_FAILED, "Revocation cannot be checked because the revocation server was offline"},
    {ERROR_WINHTTP_CANNOT_CALL_BEFORE_OPEN, "This function cannot be called before the handle is open"},
    {ERROR_WINHTTP_CANNOT_CALL_BEFORE_SEND, "This function cannot be called before the request is sent"},
    {ERROR_WINHTTP_CANNOT_CALL_AFTER_SEND, "This function cannot be called after the request is sent"},
    {ERROR_WINHTTP_HEADER_NOT_FOUND, "The requested header could not be located"},
    {ERROR_WINHTTP_INVALID_SERVER_RESPONSE, "The server response could not be parsed"},
    {ERROR_WINHTTP_INVALID_QUERY_REQUEST, "The request for a HTTP header is invalid"},
    {ERROR_WINHTTP_REDIRECT_FAILED,
     "The redirection failed because either the scheme changed or all attempts made to redirect failed"},
    {ERROR_WINHTTP_SECURE_CHANNEL_ERROR, "An error occurred in the secure channel support"},
    {ERROR_WINHTTP_SECURE_FAILURE,
     "One or more errors were found in the Secure Sockets Layer (SSL) certificate sent by the server"},
    {ERROR_WINHTTP_SECURE_CERT_REVOKED, "The certificate has been revoked"},
    {ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE, "The certificate is not valid for the requested usage"},
};

}  // namespace

// GetModuleHandleA finds winhttp.dll only if the process has already loaded it, and takes no
// reference, so there is nothing to release. When it gives null, the overload below skips the
// module's message table and goes on to the fixed one.
std::string WinHttpErrorText(DWORD code) { return WinHttpErrorText(code, GetModuleHandleA("winhttp.dll")); }

// Tries the module's table, then kWinHttpTexts, then the system's messages; the first that knows
// the code wins. With 12007 and a null `messages`, the fixed table gives "The server name or
// address could not be resolved (12007)".
std::string WinHttpErrorText(DWORD code, HMODULE messages) {
  // GetLastError after a WinHTTP call can also hold an ordinary system error such as
  // ERROR_INVALID_PARAMETER (87). Such a code lies outside WinHTTP's range and goes straight to
  // the system's text.
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
    // The null test comes first so that SystemMessageText is not called without a module.
    if (auto text = messages ? platform::SystemMessageText(code, messages) : std::nullopt)
      return *text + " (" + std::to_string(code) + ")";
    for (const CodeText& entry : kWinHttpTexts)
      if (entry.code == code) return std::string(entry.text) + " (" + std::to_string(code) + ")";
  }
  // Reached by codes outside the range and by WinHTTP codes that neither table holds. No number is
  // added here, unlike in the two returns above, so it has to come from SystemMessage.
  return platform::SystemMessage(code);
}

}  // namespace platform::http
