// A small forwarding proxy on loopback, standing where a user's web proxy stands.
// "CONNECT host:port" opens a tunnel, answered "HTTP/1.1 200 Connection
// established" and then relayed both ways untouched; a plain request for an
// absolute http URL is passed on to its origin in origin form. Every request
// line it was given is kept, so a test can tell that traffic went through it.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class LoopbackProxy {
 public:
  LoopbackProxy() = default;
  ~LoopbackProxy();
  LoopbackProxy(const LoopbackProxy&) = delete;
  LoopbackProxy& operator=(const LoopbackProxy&) = delete;

  // refuseTunnels: answer every CONNECT with "403 Forbidden" instead of a tunnel.
  bool Start(bool refuseTunnels, std::string* error);
  void Stop();

  std::string Url() const;                    // http://127.0.0.1:PORT
  std::vector<std::string> Requests() const;  // request lines, in arrival order

 private:
  void AcceptLoop();
  void Serve(int client);
  void Relay(int a, int b);
  void Forget(int fd);  // closes a socket of a finished connection

  int m_listener = -1;
  int m_port = 0;
  bool m_refuseTunnels = false;
  std::atomic<bool> m_stopping{false};
  std::thread m_acceptor;
  mutable std::mutex m_mutex;
  std::vector<std::thread> m_connections;
  std::vector<int> m_open;  // sockets of connections still served
  std::vector<std::string> m_requests;
};

// Sets the proxy variables that the HTTP layer reads for one scope, and clears
// every other proxy and bypass variable meanwhile (so a bypass list of the
// machine's, such as no_proxy=127.0.0.1, cannot route around the proxy). An
// empty url clears the variable. The previous values come back at the end.
class ProxyEnvironment {
 public:
  ProxyEnvironment(const std::string& httpProxy, const std::string& httpsProxy);
  ~ProxyEnvironment();
  ProxyEnvironment(const ProxyEnvironment&) = delete;
  ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> m_saved;
};

}  // namespace testsupport
