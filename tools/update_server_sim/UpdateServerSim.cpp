// korvex-update-server-sim: the maker's update and configuration servers on
// loopback, for the tests and the demo. "/api/get.php" checks ucode and serves
// one update file per request (see UpdateFileBytes.h for the bytes), with
// per-kind faults; "/.admin/api_config.php" checks key and answers a short
// text, over HTTPS when a certificate is given. The first line on stdout names
// the listening URLs. Each request adds one line to the request log (those of
// the two endpoints with the decoded sn value and the kind, any other with its
// method and target); the access code and the key are never written.
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "UpdateFileBytes.h"

namespace {

const char kUsage[] =
    "usage: korvex-update-server-sim [options]\n"
    "  --ucode CODE | --ucode-file FILE   access code that /api/get.php expects\n"
    "  --key KEY | --key-file FILE        key that /.admin/api_config.php expects\n"
    "  --cert FILE --cert-key FILE        serve HTTPS too, with this certificate\n"
    "  --size KIND=N                      data length of a kind (voice, database, radar, firmware)\n"
    "  --fault KIND=FAULT                 404 | no-length (chunked, no Content-Length) |\n"
    "                                     short (announces 1000 bytes more than it sends) |\n"
    "                                     long (sends 1000 bytes more than it announces) |\n"
    "                                     slow (small pieces, see --slow-piece/--slow-delay-ms) |\n"
    "                                     close (closes after half of the file) |\n"
    "                                     stall (sends half of the file, then nothing, holding\n"
    "                                     the connection open) |\n"
    "                                     endless (chunked, no Content-Length: the file, then\n"
    "                                     filler for ever, as fast as the client takes it) |\n"
    "                                     endless-slow (chunked, for ever: one slow piece per pause) |\n"
    "                                     mute (accepts the request and never answers)\n"
    "  --slow-piece N  --slow-delay-ms N  piece size (default 7) and pause (default 1 ms)\n"
    "  --firmware-offset N                DataOffset of firmware files (default 0)\n"
    "  --config-reply-hex HEX             configuration reply (default: a date at offset 26)\n"
    "  --config-status N                  status of the configuration reply (default 200)\n"
    "  --log FILE                         request log, one line per request\n"
    "  --redirect-to BASE                 answer every request with 302 to BASE and the request's\n"
    "                                     own path and query (\"self\": this server's http URL,\n"
    "                                     a redirect loop); nothing is served then\n"
    "Prints \"http://127.0.0.1:PORT[ https://127.0.0.1:PORT]\" first; runs until SIGTERM/SIGINT.\n"
    "Update files: a 1024-byte header (\"BRMSC\\0\", \"KORVX\" at 7, '$' at 256, FileType at 258,\n"
    "DataOffset LE at 259, DataLength LE at 263) and DataLength data bytes. voice: type 2,\n"
    "offset 0x00100000; database: 2, 0x00800000; radar: 2, 0x00C00000; firmware: 1, 0.\n"
    "Data: seed = FNV-1a 32 of \"<sn>|<kind>\" (sn = prefix and serial, e.g. T12345;\n"
    "0 becomes 1); per byte the xorshift32 step s^=s<<13; s^=s>>17; s^=s<<5; byte = s & 0xFF.\n";

struct Settings {
  std::string ucode, key, cert, certKey, logPath;
  std::map<std::string, uint32_t> sizes;
  std::map<std::string, std::string> faults;
  size_t slowPiece = 7;
  int slowDelayMs = 1;
  std::optional<uint32_t> firmwareOffset;
  std::string configReply;
  int configStatus = 200;
  std::string redirectTo;
};

std::mutex g_logMutex;
Settings g_settings;

// A file that cannot be read yields an empty text, which ParseArgs later refuses as a missing code
// or key. Trailing blanks and a carriage return are cut off, so a file with CRLF line ends gives
// the same value.
std::string ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

std::string Printable(const std::string& s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    // Blanks are escaped so that a value cannot split a log line into extra fields, and '%' itself
    // so that escapes stay unambiguous: "T 1%" becomes "T%201%25".
    if (c > 0x20 && c < 0x7F && c != '%') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// The file is opened and closed for each line. The stream is destroyed before the lock is
// released, so the line has been handed to the system before another thread writes.
void LogLine(const std::string& line) {
  if (g_settings.logPath.empty()) return;
  std::lock_guard<std::mutex> lock(g_logMutex);
  std::ofstream out(g_settings.logPath, std::ios::app);
  out << line << '\n';
}

// The kind asked for, from the suffix keys and the model prefix's extensions.
std::string KindOf(const httplib::Request& req, const std::string& sn) {
  // An sn starting with "Q" uses different suffixes: "voi" and "efm" instead of "vce" and "rom",
  // and it has no radar file.
  const bool quill = sn.rfind("Q", 0) == 0;
  // This is tested first, so download=1 wins even when download_update is present as well.
  if (req.has_param("download") && req.get_param_value("download") == "1") return "database";
  if (!req.has_param("download_update")) return "?";
  std::string v = req.get_param_value("download_update");
  if (v == "rd") return quill ? "?" : "radar";
  if (v == (quill ? "voi" : "vce")) return "voice";
  if (v == (quill ? "efm" : "rom")) return "firmware";
  return "?";
}

std::string KeysOf(const httplib::Request& req) {
  std::string keys;
  // Only the names are listed, without their values; a parameter sent twice appears twice.
  for (const auto& [k, v] : req.params) keys += (keys.empty() ? "" : ",") + Printable(k);
  return keys;
}

// The request target as sent, with the values of ucode and key hidden.
std::string HiddenTarget(const std::string& target) {
  std::string out = target;
  for (const char* name : {"ucode=", "key="}) {
    for (size_t at = out.find(name); at != std::string::npos; at = out.find(name, at + 1)) {
      // The name must start a parameter; otherwise "key=" would also match inside a longer name
      // such as "monkey=".
      if (at != 0 && out[at - 1] != '?' && out[at - 1] != '&') continue;
      size_t start = at + std::strlen(name);
      size_t end = out.find('&', start);
      // Without a following '&' the value runs to the end of the target. "?ucode=AB&sn=T12345"
      // becomes "?ucode=***&sn=T12345".
      out.replace(start, (end == std::string::npos ? out.size() : end) - start, "***");
    }
  }
  return out;  // a request line holds no blanks or control bytes
}

// Picks the way of sending by the fault's name. Most branches only register a provider, which the
// library calls after the handler has returned, with `offset` counting the bytes sent so far.
void ServeFile(httplib::Response& res, std::shared_ptr<std::vector<uint8_t>> file, const std::string& fault) {
  const size_t size = file->size();
  // Holds its own share of the file, so each provider that copies this lambda keeps the bytes
  // alive until the response is finished.
  auto data = [file](size_t at) { return reinterpret_cast<const char*>(file->data()) + at; };
  const char* type = "application/octet-stream";
  if (fault == "no-length") {
    res.set_chunked_content_provider(type, [file, size, data](size_t offset, httplib::DataSink& sink) {
      if (offset < size) return sink.write(data(offset), size - offset);
      sink.done();
      return true;
    });
  } else if (fault == "short") {
    // A default voice file has 1024 + 4096 = 5120 bytes, so 6120 are announced and the provider
    // gives up at offset 5120.
    res.set_content_provider(size + 1000, type, [size, data](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset < size) return sink.write(data(offset), size - offset);
      return false;  // the rest never comes: the connection closes
    });
  } else if (fault == "close") {
    res.set_content_provider(size, type, [size, data](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset < size / 2) return sink.write(data(offset), size / 2 - offset);
      return false;
    });
  } else if (fault == "long") {
    res.set_content_provider(size, type, [size, data](size_t offset, size_t, httplib::DataSink& sink) {
      // The surplus lies beyond the announced length, so it has to go out in the first call,
      // together with the file.
      if (offset != 0) return true;
      std::string extra(1000, '\xA5');
      return sink.write(data(0), size) && sink.write(extra.data(), extra.size());
    });
  } else if (fault == "stall") {
    res.set_content_provider(size, type, [size, data](size_t offset, size_t, httplib::DataSink& sink) {
      // Half of the file goes out first, 2560 of 5120 bytes; the next call, at that offset, is the
      // one that hangs.
      if (offset < size / 2) return sink.write(data(offset), size / 2 - offset);
      // Nothing more comes; the process ends with the test, so the hold is only bounded for tidiness.
      std::this_thread::sleep_for(std::chrono::minutes(10));
      return false;
    });
  } else if (fault == "endless" || fault == "endless-slow") {
    const bool slow = fault == "endless-slow";
    // sink.done() is never called here, so the chunked body has no end and stops only when a write
    // fails or the server goes down.
    res.set_chunked_content_provider(type, [size, data, slow](size_t offset, httplib::DataSink& sink) {
      if (slow) {
        std::this_thread::sleep_for(std::chrono::milliseconds(g_settings.slowDelayMs));
        // The smaller of the two keeps the last piece within the file; after that come filler
        // pieces of the same size.
        if (offset < size) return sink.write(data(offset), std::min(g_settings.slowPiece, size - offset));
        std::string filler(g_settings.slowPiece, '\xA5');
        return sink.write(filler.data(), filler.size());
      }
      if (offset < size) return sink.write(data(offset), size - offset);
      static const std::string filler(16384, '\xA5');
      return sink.write(filler.data(), filler.size());  // false once the client has gone
    });
  } else if (fault == "slow") {
    res.set_content_provider(size, type, [size, data](size_t offset, size_t, httplib::DataSink& sink) {
      // With 5120 bytes and pieces of 7, 731 full pieces are followed by one of 3. ParseArgs keeps
      // the piece size at 1 or more, since 0 would never advance the offset.
      size_t n = std::min(g_settings.slowPiece, size - offset);
      std::this_thread::sleep_for(std::chrono::milliseconds(g_settings.slowDelayMs));
      return sink.write(data(offset), n);
    });
  } else {
    // Serves the whole file with its true length. An empty fault ends up here, and so does a name
    // no branch knows, as ParseArgs does not check fault names.
    res.set_content(std::string(data(0), size), type);
  }
}

void HandleUpdate(const httplib::Request& req, httplib::Response& res) {
  const bool codeOk = req.has_param("ucode") && req.get_param_value("ucode") == g_settings.ucode;
  const std::string sn = req.has_param("sn") ? req.get_param_value("sn") : "";
  const std::string kind = KindOf(req, sn);
  std::string fault = g_settings.faults.count(kind) ? g_settings.faults[kind] : "";
  int status = 200;
  if (!codeOk) status = 403;
  else if (sn.empty() || kind == "?" || req.get_param_value_count("sn") != 1) status = 404;
  else if (fault == "404") status = 404;
  LogLine("update ucode=" + std::string(codeOk ? "ok" : "bad") + " sn=" + Printable(sn) + " kind=" + kind +
          " sn_count=" + std::to_string(req.get_param_value_count("sn")) + " keys=" + KeysOf(req) + " status=" +
          std::to_string(status) + (fault.empty() ? "" : " fault=" + fault) + " target=" + HiddenTarget(req.target));
  if (status != 200) {
    res.status = status;
    res.set_content("not available\n", "text/plain");
    return;
  }
  if (fault == "mute") {
    // The request is taken and left unanswered; the process ends with the test.
    std::this_thread::sleep_for(std::chrono::minutes(10));
    res.status = 503;
    return;
  }
  const updsim::KindInfo* info = updsim::KindByName(kind);
  uint32_t length = g_settings.sizes.count(kind) ? g_settings.sizes[kind] : info->defaultDataLength;
  std::optional<uint32_t> offset = kind == "firmware" ? g_settings.firmwareOffset : std::nullopt;
  ServeFile(res, std::make_shared<std::vector<uint8_t>>(updsim::MakeUpdateFile(sn, *info, length, offset)), fault);
}

void HandleConfig(const httplib::Request& req, httplib::Response& res) {
  const bool keyOk = req.has_param("key") && req.get_param_value("key") == g_settings.key;
  // The configured status applies only to a correct key; a wrong one gets 403 whatever was set.
  const int status = keyOk ? g_settings.configStatus : 403;
  LogLine("config key=" + std::string(keyOk ? "ok" : "bad") + " keys=" + KeysOf(req) +
          " status=" + std::to_string(status) + " target=" + HiddenTarget(req.target));
  res.status = status;
  // The error page is long enough that a client taking it for the reply would find a "date" in it.
  res.set_content(status == 200 ? g_settings.configReply
                                : "not available: the configuration server has no reply for this key\n",
                  "text/plain");
}

// Each pair of digits becomes one byte, so "4B4F" gives "KO". An odd number of digits is refused,
// and an empty text gives an empty reply.
std::optional<std::string> FromHex(const std::string& hex) {
  if (hex.size() % 2) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    char* end = nullptr;
    std::string byte = hex.substr(i, 2);
    long v = std::strtol(byte.c_str(), &end, 16);
    if (*end) return std::nullopt;
    out += static_cast<char>(v);
  }
  return out;
}

bool SplitKindValue(const std::string& arg, std::string& kind, std::string& value) {
  // Splits at the first '=', so the value may contain more of them. The result is false when there
  // is none or when the kind is unknown.
  size_t eq = arg.find('=');
  if (eq == std::string::npos) return false;
  kind = arg.substr(0, eq);
  value = arg.substr(eq + 1);
  return updsim::KindByName(kind) != nullptr;
}

bool ParseArgs(int argc, char** argv, Settings& s) {
  s.configReply = std::string("KORVEX-CONFIG v1 release: ") + "2026-11-30\n";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    std::string kind, value;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (!(v = next())) return false;
    if (a == "--ucode") s.ucode = *v;
    else if (a == "--ucode-file") s.ucode = ReadFirstLine(*v);
    else if (a == "--key") s.key = *v;
    else if (a == "--key-file") s.key = ReadFirstLine(*v);
    else if (a == "--cert") s.cert = *v;
    else if (a == "--cert-key") s.certKey = *v;
    else if (a == "--log") s.logPath = *v;
    else if (a == "--redirect-to") s.redirectTo = *v;
    else if (a == "--slow-piece") s.slowPiece = std::max(1ul, std::stoul(*v));
    else if (a == "--slow-delay-ms") s.slowDelayMs = std::stoi(*v);
    else if (a == "--firmware-offset") s.firmwareOffset = static_cast<uint32_t>(std::stoul(*v, nullptr, 0));
    else if (a == "--config-status") s.configStatus = std::stoi(*v);
    else if (a == "--config-reply-hex") {
      auto text = FromHex(*v);
      if (!text) return false;
      s.configReply = *text;
    } else if (a == "--size" && SplitKindValue(*v, kind, value))
      s.sizes[kind] = static_cast<uint32_t>(std::stoul(value, nullptr, 0));
    else if (a == "--fault" && SplitKindValue(*v, kind, value)) s.faults[kind] = value;
    else return false;
  }
  return !s.ucode.empty() && !s.key.empty() && s.cert.empty() == s.certKey.empty();
}

// Any other request is logged too (a HEAD comes here as well), so that a test
// can tell that nothing at all reached the server.
void HandleOther(const httplib::Request& req, httplib::Response& res) {
  LogLine("other method=" + Printable(req.method) + " status=404 target=" + HiddenTarget(req.target));
  res.status = 404;
}

// A target in absolute form ("http://host:port/path?query"), which a server
// must take as well as the origin form ("/path?query"): its origin form. Some
// clients send it inside a proxy's tunnel too (Wine's WinHTTP does).
std::string OriginForm(const std::string& target) {
  const size_t scheme = target.find("://");
  if (target.empty() || target[0] == '/' || scheme == std::string::npos) return target;
  const size_t path = target.find('/', scheme + 3);
  return path == std::string::npos ? "/" : target.substr(path);
}

// A server that has moved: every request goes on to the same target elsewhere.
void Redirect(httplib::Server& server, const std::string& base) {
  server.set_pre_routing_handler([base](const httplib::Request& req, httplib::Response& res) {
    LogLine("redirect method=" + Printable(req.method) + " to=" + base + " target=" + HiddenTarget(req.target));
    res.status = 302;
    res.set_header("Location", base + OriginForm(req.target));
    res.set_content("moved\n", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });
}

// cpp-httplib listens with a backlog of 5, fixed in its shared library: with
// a few dozen detectors at once, a connection past the sixth waits a second
// for its SYN to be sent again. Listening again on the bound socket (the
// socket options are the one hook that sees it) raises the backlog.
constexpr int kListenBacklog = 128;

int BindToAnyLoopbackPort(httplib::Server& server) {
  socket_t bound = INVALID_SOCKET;
  server.set_socket_options([&bound](socket_t sock) {
    httplib::default_socket_options(sock);
    bound = sock;
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  server.set_socket_options(httplib::default_socket_options);
  if (port > 0 && ::listen(bound, kListenBacklog) != 0) return -1;
  return port;
}

void Route(httplib::Server& server) {
  // The path of either form of the target (see OriginForm).
  const std::string absolute = "(?:https?://[^/]*)?";
  server.Get(absolute + R"(/api/get\.php)", HandleUpdate);
  server.Get(absolute + R"(/\.admin/api_config\.php)", HandleConfig);
  server.Get(".*", HandleOther);
  server.Post(".*", HandleOther);
  server.Put(".*", HandleOther);
  server.Delete(".*", HandleOther);
  server.Options(".*", HandleOther);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (!ParseArgs(argc, argv, g_settings)) {
      std::fputs(kUsage, stderr);
      return 2;
    }
  } catch (const std::exception&) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  httplib::Server plain;
  Route(plain);
  std::unique_ptr<httplib::SSLServer> tls;
  int plainPort = BindToAnyLoopbackPort(plain);
  int tlsPort = -1;
  if (!g_settings.cert.empty()) {
    tls = std::make_unique<httplib::SSLServer>(g_settings.cert.c_str(), g_settings.certKey.c_str());
    if (!tls->is_valid()) {
      std::fprintf(stderr, "korvex-update-server-sim: cannot use the certificate %s\n", g_settings.cert.c_str());
      return 1;
    }
    Route(*tls);
    tlsPort = BindToAnyLoopbackPort(*tls);
  }
  if (plainPort <= 0 || (tls && tlsPort <= 0)) {
    std::fprintf(stderr, "korvex-update-server-sim: cannot listen on 127.0.0.1\n");
    return 1;
  }
  if (!g_settings.redirectTo.empty()) {
    const std::string self = "http://127.0.0.1:" + std::to_string(plainPort);
    const std::string base = g_settings.redirectTo == "self" ? self : g_settings.redirectTo;
    Redirect(plain, base);
    if (tls) Redirect(*tls, base);
  }
  std::printf("http://127.0.0.1:%d", plainPort);
  if (tls) std::printf(" https://127.0.0.1:%d", tlsPort);
  std::printf("\n");
  std::fflush(stdout);

  std::thread plainThread([&] { plain.listen_after_bind(); });
  std::thread tlsThread;
  if (tls) tlsThread = std::thread([&] { tls->listen_after_bind(); });
  int received = 0;
  sigwait(&stopSignals, &received);
  // Every log line is already on disk; connections still open die with the process.
  std::fflush(nullptr);
  std::_Exit(0);
}
