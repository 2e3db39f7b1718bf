#pragma once
// The client manager's listener: a link server that connects to this program becomes one of
// the manager's devices. Only link servers on this computer or named in the setting are taken.

#include <memory>
#include <string>

#include "qvmSocket.h"

class qvmClientManager_t;

// Where the other computers whose link servers may connect are named: host names or
// addresses separated by ";", "," or blanks. Empty: none.
inline constexpr wchar_t kClientListenerKey[] = L"SOFTWARE\\Orvanta\\QVstatus\\Options";
inline constexpr wchar_t kAcceptedServersValue[] = L"Accepted Link Servers";

// The dotted peer address is this computer's or one of the listed hosts'.
bool isAcceptedPeer(const std::string& peerAddress, const std::wstring& acceptedHosts);

class qvmListenerSocket_t : public qvmSocket_t {
 public:
  // Accepts on the lock of the manager, whose devices it makes.
  qvmListenerSocket_t(qvmClientManager_t& manager, const qvplatform::sharedCriticalSection_t& lock,
                      std::wstring acceptedHosts);
  ~qvmListenerSocket_t() override;

  // The connection goes to a new device of the manager. It stays listed here, and so served,
  // until the device lets go of it; a peer that is not accepted gets none.
  std::unique_ptr<basicSocket_t> createChildSocket(int handle) override;
  // From now on every connection is refused; those taken stay served until their devices go.
  void stopAccepting();

 private:
  qvmClientManager_t& manager;
  const std::wstring acceptedHosts;
  // Read and written under the lock, which the accept holds.
  bool accepting = true;
  // Last: the accept thread and the connections' threads end before the members they reach go.
  qvplatform::threadStopper_t threadStopper{[this] { closeAll(); }};
};
