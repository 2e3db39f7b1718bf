#include "serviceAnnouncer.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include <string>

namespace qvusb {

// Everything below runs on the Avahi poll's own thread, or before it starts or after it stops.
struct serviceAnnouncer_t::state_t {
  uint16_t port = 0;
  AvahiThreadedPoll* poll = nullptr;
  AvahiClient* client = nullptr;
  AvahiEntryGroup* group = nullptr;
  // The service's name: this computer's host name, changed on a collision with another's.
  std::string name;

  static void onClient(AvahiClient* client, AvahiClientState clientState, void* data) {
    auto* state = static_cast<state_t*>(data);
    state->client = client;
    switch (clientState) {
      case AVAHI_CLIENT_S_RUNNING:
        state->publish();
        break;
      case AVAHI_CLIENT_S_COLLISION:
      case AVAHI_CLIENT_S_REGISTERING:
        // The host's own name is being settled; the service follows once it is.
        if (state->group != nullptr) avahi_entry_group_reset(state->group);
        break;
      case AVAHI_CLIENT_FAILURE:
        // The daemon went away: wait for the next one.
        if (avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED) state->reconnect();
        break;
      case AVAHI_CLIENT_CONNECTING:
        break;
    }
  }

  static void onGroup(AvahiEntryGroup* group, AvahiEntryGroupState groupState, void* data) {
    auto* state = static_cast<state_t*>(data);
    if (groupState != AVAHI_ENTRY_GROUP_COLLISION) return;
    state->takeAlternativeName();
    avahi_entry_group_reset(group);
    state->publish();
  }

  void connect() {
    int error = 0;
    client = avahi_client_new(avahi_threaded_poll_get(poll), AVAHI_CLIENT_NO_FAIL, onClient, this, &error);
  }

  void reconnect() {
    group = nullptr;
    avahi_client_free(client);
    client = nullptr;
    connect();
  }

  void takeAlternativeName() {
    char* alternative = avahi_alternative_service_name(name.c_str());
    name = alternative;
    avahi_free(alternative);
  }

  void publish() {
    if (client == nullptr) return;
    if (group == nullptr) group = avahi_entry_group_new(client, onGroup, this);
    if (group == nullptr || !avahi_entry_group_is_empty(group)) return;
    if (name.empty()) name = avahi_client_get_host_name(client);
    for (int tries = 0; tries < 16; ++tries) {
      const int result = avahi_entry_group_add_service(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                       AvahiPublishFlags(0), name.c_str(), kServiceType,
                                                       nullptr, nullptr, port, nullptr);
      if (result == AVAHI_ERR_COLLISION) {
        takeAlternativeName();
        continue;
      }
      if (result == AVAHI_OK) avahi_entry_group_commit(group);
      return;
    }
  }
};

serviceAnnouncer_t::serviceAnnouncer_t(uint16_t port) : state(std::make_unique<state_t>()) {
  state->port = port;
  state->poll = avahi_threaded_poll_new();
  if (state->poll == nullptr) return;
  state->connect();
  avahi_threaded_poll_start(state->poll);
}

serviceAnnouncer_t::~serviceAnnouncer_t() {
  if (state->poll == nullptr) return;
  avahi_threaded_poll_stop(state->poll);
  // Freeing the client withdraws the service with its group.
  if (state->client != nullptr) avahi_client_free(state->client);
  avahi_threaded_poll_free(state->poll);
}

}  // namespace qvusb
