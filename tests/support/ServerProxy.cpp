// The loopback forwarding proxy of the tests: one thread accepts, one thread per
// client reads the request head and then relays bytes until either side closes.
#include "tests/support/ServerProxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace testsupport {
namespace {

// Forwards HTTP requests and CONNECT tunnels from loopback clients and notes each request line for
// the tests. AcceptLoop hands every accepted client to a Serve thread, which reads the head,
// connects to the target and lets Relay copy bytes both ways. m_mutex guards the request list and
// m_open, the descriptors that Stop may shut down but that the Serve threads close. The waits in
// poll last at most 100 ms, so that m_stopping is noticed soon. A separate class swaps the proxy
// environment variables for its lifetime.
constexpr size_t kMaxHead = 65536;

// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into an
// error return; without it SIGPIPE could end the test process. A size of 0 succeeds without
// sending.
bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool SendAll(int fd, const std::string& s) { return SendAll(fd, s.data(), s.size()); }

// Tries the resolved addresses in order and returns the first connected socket, which the caller
// must close, or -1.
int ConnectTo(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  return fd;
}

// "host:port" (a bracketed IPv6 host too); the port defaults to `port`.
void SplitAuthority(const std::string& authority, std::string& host, std::string& port) {
  size_t colon = authority.rfind(':');
  size_t bracket = authority.rfind(']');
  // A colon before the closing bracket belongs to the IPv6 address. "[::1]:8080" splits into
  // "[::1]" and "8080", while "[::1]" stays whole and leaves port as the caller set it.
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  } else {
    host = authority;
  }
  // getaddrinfo takes the IPv6 address without its brackets.
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
}

}  // namespace

LoopbackProxy::~LoopbackProxy() { Stop(); }

bool LoopbackProxy::Start(bool refuseTunnels, std::string* error) {
  m_refuseTunnels = refuseTunnels;
  m_listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in addr is 0, so the system picks a free one, and getsockname reads back which.
  if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(m_listener, 16) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    *error = "the proxy cannot listen on loopback";
    if (m_listener >= 0) close(m_listener);
    m_listener = -1;
    return false;
  }
  m_port = ntohs(addr.sin_port);
  m_stopping = false;
  m_acceptor = std::thread([this] { AcceptLoop(); });
  return true;
}

void LoopbackProxy::Stop() {
  // m_listener is -1 when not running, so a second Stop, or the destructor's after an explicit
  // one, does nothing.
  if (m_listener < 0) return;
  m_stopping = true;
  // Joined first: once the acceptor has ended, m_connections no longer grows and can be walked
  // below without the lock.
  m_acceptor.join();
  close(m_listener);
  m_listener = -1;
  // Every relay looks at m_stopping at least every 100 ms; a send blocked on a
  // peer that reads nothing is released by shutting the sockets down.
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int fd : m_open) shutdown(fd, SHUT_RDWR);
  }
  // Joined without the lock, since the Serve threads need it in Forget and would otherwise never
  // finish.
  for (std::thread& t : m_connections) t.join();
  m_connections.clear();
}

std::string LoopbackProxy::Url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

std::vector<std::string> LoopbackProxy::Requests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

void LoopbackProxy::AcceptLoop() {
  while (!m_stopping) {
    pollfd p{m_listener, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    int client = accept(m_listener, nullptr, nullptr);
    if (client < 0) continue;
    // Held until the thread is stored, so the client is in m_open before its Serve thread can
    // reach Forget.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open.push_back(client);
    m_connections.emplace_back([this, client] { Serve(client); });
  }
}

// Removal and close share one lock; otherwise Stop could shut down a descriptor number already
// reused for something else.
void LoopbackProxy::Forget(int fd) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_open.erase(std::remove(m_open.begin(), m_open.end(), fd), m_open.end());
  close(fd);
}

void LoopbackProxy::Serve(int client) {
  std::string head;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead && !m_stopping &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd p{client, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    ssize_t n = recv(client, buf, sizeof buf, 0);
    if (n <= 0) break;
    head.append(buf, static_cast<size_t>(n));
  }
  const size_t headEnd = head.find("\r\n\r\n");
  if (headEnd == std::string::npos) {
    Forget(client);
    return;
  }
  // One recv can bring bytes beyond the head, such as the start of a body; they are kept to be
  // sent on before relaying.
  const std::string rest = head.substr(headEnd + 4);
  head.resize(headEnd + 4);
  const std::string requestLine = head.substr(0, head.find("\r\n"));
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(requestLine);
  }
  const size_t sp1 = requestLine.find(' ');
  const size_t sp2 = requestLine.find(' ', sp1 + 1);
  const std::string method = requestLine.substr(0, sp1);
  // Without a space the target is empty, which leaves host empty and ends in the 502 below.
  const std::string target = sp1 == std::string::npos ? "" : requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string version = sp2 == std::string::npos ? "HTTP/1.1" : requestLine.substr(sp2 + 1);

  std::string host, port, forward;
  if (method == "CONNECT") {
    if (m_refuseTunnels) {
      SendAll(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      Forget(client);
      return;
    }
    port = "443";
    SplitAuthority(target, host, port);
  } else if (target.rfind("http://", 0) == 0) {
    const size_t pathAt = target.find('/', 7);
    // The default must be set before the call, which overwrites it only when the authority names a
    // port.
    port = "80";
    SplitAuthority(target.substr(7, pathAt == std::string::npos ? std::string::npos : pathAt - 7), host, port);
    const std::string path = pathAt == std::string::npos ? "/" : target.substr(pathAt);
    forward = method + " " + path + " " + version + head.substr(requestLine.size());
  }
  const int server = host.empty() ? -1 : ConnectTo(host, port);
  if (server < 0) {
    SendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    Forget(client);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open.push_back(server);
  }
  // A tunnel is confirmed to the client and the server is sent nothing yet; a plain request goes
  // to the server.
  const bool ready = method == "CONNECT" ? SendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n")
                                         : SendAll(server, forward);
  if (ready && SendAll(server, rest)) Relay(client, server);
  Forget(server);
  Forget(client);
}

void LoopbackProxy::Relay(int a, int b) {
  char buf[16384];
  while (!m_stopping) {
    pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    if (poll(p, 2, 100) < 0) return;
    for (int i = 0; i < 2; ++i) {
      // A timeout leaves revents at 0, so recv is called only where it has data, an end or an
      // error to report. A hang-up is read as well, to fetch bytes still queued.
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = recv(p[i].fd, buf, sizeof buf, 0);
      // Either side closing ends the exchange; what it sent before has been passed on.
      if (n <= 0 || !SendAll(p[1 - i].fd, buf, static_cast<size_t>(n))) return;
    }
  }
}

ProxyEnvironment::ProxyEnvironment(const std::string& httpProxy, const std::string& httpsProxy) {
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    const char* value = std::getenv(name);
    m_saved.push_back({name, {value != nullptr, value ? value : ""}});
    unsetenv(name);
  }
  if (!httpProxy.empty()) setenv("http_proxy", httpProxy.c_str(), 1);
  if (!httpsProxy.empty()) setenv("https_proxy", httpsProxy.c_str(), 1);
}

ProxyEnvironment::~ProxyEnvironment() {
  for (const auto& [name, saved] : m_saved) {
    if (saved.first) setenv(name.c_str(), saved.second.c_str(), 1);
    else unsetenv(name.c_str());
  }
}

}  // namespace testsupport
