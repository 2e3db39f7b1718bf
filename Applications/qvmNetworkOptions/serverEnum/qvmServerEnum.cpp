// The computers of the local network by the services they announce over multicast DNS:
// link servers, workstations and file servers, each resolved to the host name it is reached
// by ("name.local"). Fails when no Avahi daemon runs.

#include "serverEnumerator.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint32_t kNoDaemon = 2114;  // the server service is not started
constexpr uint32_t kPageSize = 64;
// Names and services beyond these are not taken: a network cannot grow the list without limit.
constexpr size_t kMostNames = 4096;
constexpr size_t kMostServices = 4 * kMostNames;
constexpr size_t kLongestName = 255;
// The daemon limits the objects of one client: resolvers wait for a place.
constexpr int kResolversAtOnce = 16;
constexpr int kBrowseMilliseconds = 3000;

// One announced service, as the browsers name it.
struct service_t {
  AvahiIfIndex interface;
  AvahiProtocol protocol;
  std::string name, type, domain;
  bool operator<(const service_t& other) const {
    return std::tie(name, type, domain) < std::tie(other.name, other.type, other.domain);
  }
};

struct browse_t {
  AvahiSimplePoll* poll = nullptr;
  AvahiClient* client = nullptr;
  std::set<service_t> seen;
  std::deque<service_t> toResolve;
  std::set<std::string> names;
  std::string thisComputer;
  int browsersRunning = 0;
  int resolversRunning = 0;
};

// The names of the last first page, which the later pages of that search are cut from.
std::mutex lastNamesLock;
std::vector<std::string> lastNames;

// The first label of a host name, upper-cased, as computer names are compared.
std::string computerLabel(const std::string& host) {
  std::string label = host.substr(0, host.find('.'));
  for (char& c : label) c = char(std::toupper(static_cast<unsigned char>(c)));
  return label;
}

std::string thisComputerLabel() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return std::string();
  return computerLabel(host);
}

void endWhenDone(browse_t& browse) {
  if (browse.browsersRunning == 0 && browse.resolversRunning == 0 && browse.toResolve.empty())
    avahi_simple_poll_quit(browse.poll);
}

void startResolvers(browse_t& browse);

void onResolve(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
               const char*, const char*, const char*, const char* hostName, const AvahiAddress*,
               uint16_t, AvahiStringList*, AvahiLookupResultFlags, void* data) {
  auto* browse = static_cast<browse_t*>(data);
  if (event == AVAHI_RESOLVER_FOUND && hostName != nullptr && browse->names.size() < kMostNames) {
    const std::string host(hostName);
    // This computer is never listed, by whatever service it announces.
    if (!host.empty() && host.size() <= kLongestName && computerLabel(host) != browse->thisComputer)
      browse->names.insert(host);
  }
  avahi_service_resolver_free(resolver);
  --browse->resolversRunning;
  startResolvers(*browse);
  endWhenDone(*browse);
}

void startResolvers(browse_t& browse) {
  while (browse.resolversRunning < kResolversAtOnce && !browse.toResolve.empty()) {
    const service_t service = browse.toResolve.front();
    browse.toResolve.pop_front();
    AvahiServiceResolver* resolver = avahi_service_resolver_new(
        browse.client, service.interface, service.protocol, service.name.c_str(), service.type.c_str(),
        service.domain.c_str(), AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0), onResolve, &browse);
    if (resolver != nullptr) ++browse.resolversRunning;
  }
}

void onBrowse(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
              const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* data) {
  auto* browse = static_cast<browse_t*>(data);
  if (event == AVAHI_BROWSER_NEW && name != nullptr && type != nullptr && domain != nullptr &&
      browse->seen.size() < kMostServices) {
    // The same service on every interface and protocol is resolved once.
    const service_t service{interface, protocol, name, type, domain};
    if (browse->seen.insert(service).second) {
      browse->toResolve.push_back(service);
      startResolvers(*browse);
    }
  }
  if (event == AVAHI_BROWSER_ALL_FOR_NOW || event == AVAHI_BROWSER_FAILURE) --browse->browsersRunning;
  endWhenDone(*browse);
}

void onClient(AvahiClient*, AvahiClientState, void*) {}

// The sorted host names, or false when the daemon cannot be reached.
bool browseComputers(std::vector<std::string>& names) {
  browse_t browse;
  browse.poll = avahi_simple_poll_new();
  if (browse.poll == nullptr) return false;
  int error = 0;
  browse.client = avahi_client_new(avahi_simple_poll_get(browse.poll), AvahiClientFlags(0), onClient,
                                   nullptr, &error);
  if (browse.client == nullptr) {
    avahi_simple_poll_free(browse.poll);
    return false;
  }
  browse.thisComputer = thisComputerLabel();
  std::vector<AvahiServiceBrowser*> browsers;
  for (const char* type : {"_qvm._tcp", "_workstation._tcp", "_smb._tcp"}) {
    AvahiServiceBrowser* browser =
        avahi_service_browser_new(browse.client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type, nullptr,
                                  AvahiLookupFlags(0), onBrowse, &browse);
    if (browser != nullptr) {
      browsers.push_back(browser);
      ++browse.browsersRunning;
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBrowseMilliseconds);
  while (!browsers.empty() && std::chrono::steady_clock::now() < deadline)
    if (avahi_simple_poll_iterate(browse.poll, 100) != 0) break;
  for (AvahiServiceBrowser* browser : browsers) avahi_service_browser_free(browser);
  // Resolvers still running go with their client.
  avahi_client_free(browse.client);
  avahi_simple_poll_free(browse.poll);
  names.assign(browse.names.begin(), browse.names.end());
  return true;
}

}  // namespace

QV_EXPORT uint32_t qvmServerEnum(const char* resumeName, qvmServerInfo_t** buffer,
                                 uint32_t* entriesRead, uint32_t* totalEntries) {
  if (buffer == nullptr || entriesRead == nullptr || totalEntries == nullptr) return 87;
  *buffer = nullptr;
  *entriesRead = *totalEntries = 0;
  const std::string resume = resumeName ? resumeName : "";
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> hold(lastNamesLock);
    if (!resume.empty()) names = lastNames;
  }
  if (names.empty()) {
    if (!browseComputers(names)) return kNoDaemon;
    std::lock_guard<std::mutex> hold(lastNamesLock);
    lastNames = names;
  }
  const auto first = resume.empty() ? names.begin() : std::lower_bound(names.begin(), names.end(), resume);
  const size_t start = size_t(first - names.begin());
  const size_t count = std::min<size_t>(kPageSize, names.size() - start);
  // One block: the entries, then their texts.
  size_t bytes = count * sizeof(qvmServerInfo_t);
  for (size_t i = 0; i < count; ++i) bytes += names[start + i].size() + 1;
  auto* block = static_cast<char*>(std::malloc(bytes ? bytes : 1));
  if (block == nullptr) return 8;
  auto* entries = reinterpret_cast<qvmServerInfo_t*>(block);
  char* text = block + count * sizeof(qvmServerInfo_t);
  for (size_t i = 0; i < count; ++i) {
    const std::string& name = names[start + i];
    std::memcpy(text, name.c_str(), name.size() + 1);
    entries[i].name = text;
    text += name.size() + 1;
  }
  *buffer = entries;
  *entriesRead = uint32_t(count);
  *totalEntries = uint32_t(names.size() - start);
  return start + count < names.size() ? ERROR_MORE_DATA : NERR_Success;
}

QV_EXPORT uint32_t qvmServerEnumBufferFree(void* buffer) {
  std::free(buffer);
  return 0;
}
