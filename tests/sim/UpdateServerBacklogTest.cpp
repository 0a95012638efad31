// The update server simulator's listening sockets take dozens of connections
// at once into their queue: many detectors start their downloads together,
// and a connection that finds the queue full waits a second for its SYN to be
// sent again. The backlog is read from the kernel (sock_diag, as ss shows it),
// not timed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/BuildSettings.h"
#include "tests/support/ServerSim.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

// The most connections the kernel queues on the TCP socket listening on
// 127.0.0.1:port, or -1 when there is none.
long ListenBacklog(int port) {
  const int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (nl < 0) return -1;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } query{};
  query.header.nlmsg_len = sizeof query;
  query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  query.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  query.request.sdiag_family = AF_INET;
  query.request.sdiag_protocol = IPPROTO_TCP;
  query.request.idiag_states = 1u << TCP_LISTEN;
  long backlog = -1;
  if (send(nl, &query, sizeof query, 0) == static_cast<ssize_t>(sizeof query)) {
    alignas(nlmsghdr) char buffer[16384];
    bool done = false;
    while (!done) {
      const ssize_t n = recv(nl, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      int left = static_cast<int>(n);
      for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
          done = true;
          break;
        }
        const auto* entry = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        // For a listening socket the write queue field holds its backlog.
        if (ntohs(entry->id.idiag_sport) == port && entry->id.idiag_src[0] == htonl(INADDR_LOOPBACK))
          backlog = entry->idiag_wqueue;
      }
    }
  }
  close(nl);
  return backlog;
}

int PortOf(const std::string& base) { return std::stoi(base.substr(base.rfind(':') + 1)); }

TEST(UpdateServerSimBacklog, BothListenersQueueDozensOfConnections) {
  const std::string scratch = MakeScratchDir("backlog");
  TestCertificates certs;
  ASSERT_TRUE(MakeTestCertificates(scratch, &certs)) << "openssl failed";
  UpdateServerSimProcess sim;
  std::string error;
  ASSERT_TRUE(sim.Start(KORVEX_UPDATE_SERVER_SIM,
                        {"--ucode", settings::ServerAccessCode, "--key", settings::ConfigKey, "--cert", certs.certFile,
                         "--cert-key", certs.keyFile},
                        &error))
      << error;
  ASSERT_FALSE(sim.httpsBase.empty());
  // Sixteen detectors each open their downloads at once: 64 leaves room.
  EXPECT_GE(ListenBacklog(PortOf(sim.httpBase)), 64) << sim.httpBase;
  EXPECT_GE(ListenBacklog(PortOf(sim.httpsBase)), 64) << sim.httpsBase;
  sim.Stop();
  std::filesystem::remove_all(scratch);
}

}  // namespace
