/*
 * Takes connections that link servers open to this program and gives each accepted one to a new
 * device of the manager. The peer's address is checked first; then one client socket is built that
 * the listener owns and the device borrows. Accepting and stopping use the manager's lock, so a
 * stop waits for an accept in progress.
 */
#include "qvmListenerSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "hostAddress.h"
#include "qvmClientManager.h"

using qvplatform::scopedLock_t;

namespace {

std::string peerAddressOf(int handle) {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  if (getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &size) != 0 ||
      peer.sin_family != AF_INET)
    return {};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  return text;
}

}  // namespace

bool isAcceptedPeer(const std::string& peerAddress, const std::wstring& acceptedHosts) {
  // peerAddressOf returns an empty text when the lookup fails or the peer is not IPv4; such a peer
  // is refused.
  if (peerAddress.empty()) return false;
  return isThisComputerAddress(peerAddress) || isListedHostAddress(acceptedHosts, peerAddress);
}

qvmListenerSocket_t::qvmListenerSocket_t(qvmClientManager_t& manager,
                                         const qvplatform::sharedCriticalSection_t& lock,
                                         std::wstring acceptedHosts)
    : manager(manager), acceptedHosts(std::move(acceptedHosts)) {
  getLock() = lock;
}

qvmListenerSocket_t::~qvmListenerSocket_t() = default;

std::unique_ptr<basicSocket_t> qvmListenerSocket_t::createChildSocket(int handle) {
  scopedLock_t guard(getLock());
  if (!accepting || !isAcceptedPeer(peerAddressOf(handle), acceptedHosts)) return nullptr;
  // The false asks for view-only access when the server's greeting is answered.
  auto socket = std::make_unique<qvmClientSocket_t>(handle, this, false, manager.getClientVersion());
  // The device's hold is a loan: this listener lists the connection, and the device gives it
  // back through the listener when it is done with it.
  manager.attachAcceptedSocket(std::unique_ptr<qvmClientSocket_t>(socket.get()));
  return socket;
}

void qvmListenerSocket_t::stopAccepting() {
  scopedLock_t guard(getLock());
  accepting = false;
}
