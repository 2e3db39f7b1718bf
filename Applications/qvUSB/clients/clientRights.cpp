#include "clientRights.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "hostAddress.h"
#include "registryValues.h"
#include "textEncoding.h"

namespace {

std::string dotted(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

// The form of an address and port in /proc/net/tcp: the address word as the kernel holds it
// (network order read as a host number) and the port in host order, both in hexadecimal.
std::string procTcpEndpoint(const std::string& address, uint16_t port) {
  in_addr value{};
  if (inet_pton(AF_INET, address.c_str(), &value) != 1) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%08X:%04X", value.s_addr, port);
  return text;
}

std::filesystem::path resolvedPath(const std::wstring& path) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(qvplatform::utf8FromWide(path), error);
  // The part that exists has its links followed; the rest is taken lexically.
  return std::filesystem::weakly_canonical(full, error).lexically_normal();
}

}  // namespace

std::optional<uid_t> tcpConnectionOwner(const std::string& localAddress, uint16_t localPort,
                                        const std::string& remoteAddress, uint16_t remotePort) {
  const std::string local = procTcpEndpoint(localAddress, localPort);
  const std::string remote = procTcpEndpoint(remoteAddress, remotePort);
  if (local.empty() || remote.empty()) return std::nullopt;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, from, to, state, queues, timer, retransmits;
    long uid = -1;
    fields >> slot >> from >> to >> state >> queues >> timer >> retransmits >> uid;
    if (fields && from == local && to == remote) return static_cast<uid_t>(uid);
  }
  return std::nullopt;
}

clientPeer_t identifyPeer(int socketHandle) {
  clientPeer_t peer;
  sockaddr_in remote{}, own{};
  socklen_t size = sizeof remote;
  if (getpeername(socketHandle, reinterpret_cast<sockaddr*>(&remote), &size) != 0) return peer;
  size = sizeof own;
  if (getsockname(socketHandle, reinterpret_cast<sockaddr*>(&own), &size) != 0) return peer;
  peer.address = dotted(remote.sin_addr);
  peer.onThisComputer = isThisComputerAddress(peer.address);
  if (!peer.onThisComputer) return peer;
  // The peer's end of the connection: its address is our remote one.
  const std::optional<uid_t> owner =
      tcpConnectionOwner(peer.address, ntohs(remote.sin_port), dotted(own.sin_addr),
                         ntohs(own.sin_port));
  peer.sameUser = owner && (*owner == geteuid() || *owner == 0);
  return peer;
}

clientSettings_t readClientSettings() {
  clientSettings_t settings;
  settings.controlComputers = getRegistryString(kLinkServerKey, kControlComputersValue, L"");
  const int limit =
      getRegistryInt(kLinkServerKey, kUploadLimitValue, kDefaultUploadLimitMegabytes);
  const int reserve =
      getRegistryInt(kLinkServerKey, kShareReserveValue, kDefaultShareReserveMegabytes);
  if (limit >= 0) settings.uploadLimitBytes = int64_t{limit} << 20;
  if (reserve >= 0) settings.shareReserveBytes = int64_t{reserve} << 20;
  return settings;
}

bool isControlComputer(const std::wstring& list, const std::string& peerAddress) {
  return isListedHostAddress(list, peerAddress);
}

bool isInsideFolder(const std::wstring& path, const std::wstring& folder) {
  // A relative path would be taken from wherever the server happens to run.
  if (path.empty() || folder.empty() || path.front() != L'/') return false;
  const std::filesystem::path inside = resolvedPath(path);
  const std::filesystem::path root = resolvedPath(folder);
  auto i = inside.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++i) {
    if (r->empty()) continue;  // the trailing separator of a folder
    if (i == inside.end() || *i != *r) return false;
  }
  return i != inside.end();
}

int64_t freeSpaceOf(const std::wstring& folder) {
  struct statvfs info {};
  if (statvfs(qvplatform::utf8FromWide(folder).c_str(), &info) != 0) return -1;
  return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}
