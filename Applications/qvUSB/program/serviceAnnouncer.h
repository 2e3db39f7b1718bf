#pragma once
// The link server's announcement on the local network: a DNS-SD service "_qvm._tcp" on its
// port, named after this computer, published through the Avahi daemon while the object lives.
// Without a daemon it waits for one, and it publishes again after the daemon restarts.

#include <cstdint>
#include <memory>

namespace qvusb {

inline constexpr char kServiceType[] = "_qvm._tcp";

class serviceAnnouncer_t {
 public:
  explicit serviceAnnouncer_t(uint16_t port);
  ~serviceAnnouncer_t();
  serviceAnnouncer_t(const serviceAnnouncer_t&) = delete;
  serviceAnnouncer_t& operator=(const serviceAnnouncer_t&) = delete;

 private:
  struct state_t;
  std::unique_ptr<state_t> state;
};

}  // namespace qvusb
