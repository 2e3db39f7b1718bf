/*
 * Turns an accepted handle into a client connection once its peer address is read and
 * connectionLimits_t grants a ticket. The ticket moves into the connection, which thereby holds
 * its place in the counts.
 */
#include "masterListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "hostAddress.h"
#include "qvmMasterSocket.h"

masterListener_t::masterListener_t(masterSocketManager_t* manager,
                                   const qvplatform::sharedCriticalSection_t& sharedLock)
    : manager(manager) {
  getLock() = sharedLock;
}

// Closes while this class's members still exist; a base destructor runs only after they are gone.
masterListener_t::~masterListener_t() { closeAll(); }

std::unique_ptr<basicSocket_t> masterListener_t::createChildSocket(int handle) {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  if (getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return nullptr;
  char address[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
  std::unique_ptr<connectionLimits_t::ticket_t> ticket =
      connectionLimits_t::admit(limits, address, isThisComputerAddress(address));
  if (!ticket) return nullptr;
  return std::make_unique<qvmMasterSocket_t>(manager, handle, this, std::move(ticket));
}
