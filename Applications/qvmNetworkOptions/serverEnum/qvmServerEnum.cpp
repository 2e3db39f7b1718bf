// The computers of the local network by the services they announce over multicast DNS:
// workstations and file servers. Fails when no Avahi daemon runs.

#include "serverEnumerator.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint32_t kNoDaemon = 2114;  // the server service is not started
constexpr uint32_t kPageSize = 64;
// Names beyond these are not taken: a network cannot grow the list without limit.
constexpr size_t kMostNames = 4096;
constexpr size_t kLongestName = 255;
constexpr int kBrowseMilliseconds = 3000;

struct browse_t {
  AvahiSimplePoll* poll = nullptr;
  std::set<std::string> names;
  std::string thisComputer;
  int browsersRunning = 0;
};

// The names of the last first page, which the later pages of that search are cut from.
std::mutex lastNamesLock;
std::vector<std::string> lastNames;

// "host [00:11:22:33:44:55]" or "host": the host's label, upper-cased as network names are.
std::string computerName(const char* serviceName) {
  std::string name(serviceName ? serviceName : "");
  const size_t cut = name.find_first_of(" .");
  if (cut != std::string::npos) name.resize(cut);
  if (name.size() > kLongestName) name.resize(kLongestName);
  for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

void onBrowse(AvahiServiceBrowser*, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event,
              const char* name, const char*, const char*, AvahiLookupResultFlags, void* data) {
  auto* browse = static_cast<browse_t*>(data);
  if (event == AVAHI_BROWSER_NEW && browse->names.size() < kMostNames) {
    const std::string computer = computerName(name);
    if (!computer.empty() && computer != browse->thisComputer) browse->names.insert(computer);
  }
  if (event == AVAHI_BROWSER_ALL_FOR_NOW || event == AVAHI_BROWSER_FAILURE) {
    if (--browse->browsersRunning == 0) avahi_simple_poll_quit(browse->poll);
  }
}

void onClient(AvahiClient*, AvahiClientState, void*) {}

// The sorted names, or false when the daemon cannot be reached.
bool browseComputers(std::vector<std::string>& names) {
  browse_t browse;
  browse.poll = avahi_simple_poll_new();
  if (browse.poll == nullptr) return false;
  int error = 0;
  AvahiClient* client = avahi_client_new(avahi_simple_poll_get(browse.poll), AvahiClientFlags(0),
                                         onClient, nullptr, &error);
  if (client == nullptr) {
    avahi_simple_poll_free(browse.poll);
    return false;
  }
  browse.thisComputer = computerName(avahi_client_get_host_name(client));
  std::vector<AvahiServiceBrowser*> browsers;
  for (const char* type : {"_workstation._tcp", "_smb._tcp", "_qvm._tcp"}) {
    AvahiServiceBrowser* browser =
        avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type, nullptr,
                                  AvahiLookupFlags(0), onBrowse, &browse);
    if (browser != nullptr) {
      browsers.push_back(browser);
      ++browse.browsersRunning;
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBrowseMilliseconds);
  while (browse.browsersRunning > 0 && std::chrono::steady_clock::now() < deadline)
    if (avahi_simple_poll_iterate(browse.poll, 100) != 0) break;
  for (AvahiServiceBrowser* browser : browsers) avahi_service_browser_free(browser);
  avahi_client_free(client);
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
