// Where a redirect leads: the Location header's value (absolute, scheme-relative,
// absolute path, relative path or query only) taken against the URL that was
// asked, the way a browser takes it. Pure text, for HTTP layers that follow
// redirects themselves (WinHTTP's own following cannot be bounded per hop).
#pragma once

#include <string>

namespace platform::http {

// The absolute URL that `location` names against `from` (an absolute http or
// https URL); empty when it names none (an empty value, or a base that is no
// URL). The fragment is dropped: it is never sent. Other schemes are returned
// as they are, for the caller to refuse.
std::string ResolveLocation(const std::string& from, const std::string& location);

}  // namespace platform::http
