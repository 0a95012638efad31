/*
 * Resolves a redirect's target by slicing strings, with no I/O and no shared state.
 * ResolveLocation cuts the fragment, then tries the forms of reference from the most complete to
 * the least, returning at the first that fits. SchemeLength tells an absolute reference from a
 * relative one and splits the base; only references with a path reach RemoveDotSegments.
 */
#include "platform/HttpLocation.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace platform::http {
namespace {

// "scheme:" in front of the value, as RFC 3986 spells a scheme.
size_t SchemeLength(const std::string& url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return 0;
  for (size_t i = 1; i < url.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (c == ':') return i;
    // A '/' or '?' before the colon ends the search, so "a/b:c" counts as a relative path.
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

// "." and ".." segments taken out of an absolute path.
std::string RemoveDotSegments(const std::string& path) {
  std::vector<std::string> kept;
  size_t start = 1;  // past the leading '/'
  bool endsInFolder = false;
  // `<=` lets a trailing slash yield one last empty segment: "/a/" keeps "a" and "", which join to
  // "/a/" again.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string segment = path.substr(start, end - start);
    endsInFolder = segment == "." || segment == "..";
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (segment != ".") {
      kept.push_back(segment);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& segment : kept) out += "/" + segment;
  // A final dot segment names a folder: "/a/b/.." becomes "/a/", not "/a".
  if (endsInFolder || out.empty()) out += "/";
  return out;
}

}  // namespace

std::string ResolveLocation(const std::string& from, const std::string& location) {
  std::string to = location.substr(0, location.find('#'));
  if (to.empty()) return {};
  if (SchemeLength(to) > 0) return to;

  const size_t schemeEnd = SchemeLength(from);
  if (schemeEnd == 0 || from.compare(schemeEnd, 3, "://") != 0) return {};
  const std::string scheme = from.substr(0, schemeEnd + 1);  // "https:"
  if (to.rfind("//", 0) == 0) return scheme + to;

  const size_t authorityStart = schemeEnd + 3;
  size_t pathStart = from.find_first_of("/?#", authorityStart);
  if (pathStart == std::string::npos) pathStart = from.size();
  const std::string origin = from.substr(0, pathStart);
  const size_t queryStart = std::min(from.find_first_of("?#", pathStart), from.size());
  const std::string basePath = queryStart > pathStart ? from.substr(pathStart, queryStart - pathStart) : "/";

  if (to[0] == '?') return origin + basePath + to;
  const size_t refQuery = std::min(to.find('?'), to.size());
  std::string path = to.substr(0, refQuery);
  const std::string query = to.substr(refQuery);
  // The '?' case has returned above, so `path` is not empty here. From "/a/b", "c" becomes "/a/c".
  if (path[0] != '/') path = basePath.substr(0, basePath.rfind('/') + 1) + path;
  return origin + RemoveDotSegments(path) + query;
}

}  // namespace platform::http
