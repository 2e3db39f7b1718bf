#include "masterListener.h"

#include "qvmMasterSocket.h"

masterListener_t::masterListener_t(masterSocketManager_t* manager,
                                   const qvplatform::sharedCriticalSection_t& sharedLock)
    : manager(manager) {
  getLock() = sharedLock;
}

masterListener_t::~masterListener_t() { closeAll(); }

std::unique_ptr<basicSocket_t> masterListener_t::createChildSocket(int handle) {
  return std::make_unique<qvmMasterSocket_t>(manager, handle, this);
}
