/*
 * Remembers which addresses hosts have and whether they mean this computer, so that questions are
 * answered from memory without waiting for the name service. The waiting is done in lookUp, called
 * directly or by one worker thread that lookUpSoon starts and feeds through a queue. Answers are
 * kept in a bounded list under a mutex, which is not held while the resolver runs. Names are
 * compared in lower case and addresses in one spelling, so that a different spelling makes no
 * second entry.
 */
#include "hostLookups.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cwctype>
#include <optional>

#include "sharedNames.h"
#include "systemInfo.h"
#include "textEncoding.h"

namespace {

std::wstring hostKey(const std::wstring& host) {
  std::wstring key = host;
  for (wchar_t& c : key) c = static_cast<wchar_t>(std::towlower(c));
  return key;
}

std::string lookupAddressText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  } else if (address->sa_family == AF_INET6) {
    const in6_addr& six = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    // An IPv4 address in IPv6 form is that IPv4 address.
    if (IN6_IS_ADDR_V4MAPPED(&six)) {
      inet_ntop(AF_INET, &six.s6_addr[12], text, sizeof text);
    } else {
      inet_ntop(AF_INET6, &six, text, sizeof text);
    }
  }
  return text;
}

// The host written as an address, in the one spelling the look-ups keep; none for a name.
std::optional<std::string> literalAddress(const std::wstring& host) {
  std::string text = qvplatform::utf8FromWide(host);
  // An IPv6 address may come in brackets, which inet_pton does not accept.
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  text = text.substr(0, text.find('%'));  // an IPv6 zone names no other address
  sockaddr_in four{};
  sockaddr_in6 six{};
  if (inet_pton(AF_INET, text.c_str(), &four.sin_addr) == 1) {
    four.sin_family = AF_INET;
    return lookupAddressText(reinterpret_cast<const sockaddr*>(&four));
  }
  if (inet_pton(AF_INET6, text.c_str(), &six.sin6_addr) == 1) {
    six.sin6_family = AF_INET6;
    return lookupAddressText(reinterpret_cast<const sockaddr*>(&six));
  }
  return std::nullopt;
}

// Relies on the spelling lookupAddressText gives; a longer form of the IPv6 loopback would not
// match.
bool isLoopbackAddress(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1";
}

std::vector<std::string> ownInterfaceAddresses() {
  std::vector<std::string> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr) continue;
    if (i->ifa_addr->sa_family != AF_INET && i->ifa_addr->sa_family != AF_INET6) continue;
    found.push_back(lookupAddressText(i->ifa_addr));
  }
  freeifaddrs(list);
  return found;
}

std::wstring systemHostName() {
  char name[256] = {};
  // The last byte of the zeroed buffer is kept back, so the name ends with a NUL even when it is
  // cut.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return qvplatform::wideFromUtf8(name);
}

void addOnce(std::vector<std::string>& addresses, const std::string& address) {
  if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
    addresses.push_back(address);
}

bool holdsAddress(const std::vector<std::string>& addresses, const std::string& address) {
  return std::find(addresses.begin(), addresses.end(), address) != addresses.end();
}

}  // namespace

resolvedName_t resolveName(const std::wstring& name) {
  resolvedName_t resolved;
  const std::string text = qvplatform::utf8FromWide(name);
  if (text.empty()) return resolved;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* result = nullptr;
  if (getaddrinfo(text.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) return resolved;
  if (result->ai_canonname != nullptr) resolved.canonicalName = qvplatform::wideFromUtf8(result->ai_canonname);
  for (addrinfo* a = result; a != nullptr; a = a->ai_next) addOnce(resolved.addresses, lookupAddressText(a->ai_addr));
  freeaddrinfo(result);
  return resolved;
}

// The capacity is raised to at least 1, so store has an entry to drop whenever the list is full.
hostLookups_t::hostLookups_t(resolver_t resolver_, size_t capacity_)
    : resolver(std::move(resolver_)), capacity(std::max<size_t>(capacity_, 1)) {
  const std::wstring hostName = hostKey(systemHostName());
  // Names that mean this computer without any look-up: a host called press.example also counts as
  // press. The list is read without the mutex, so it must stay unchanged after construction.
  plainOwnNames = {L"", hostKey(loopbackHostName), hostKey(getComputerName()), hostName,
                   hostName.substr(0, hostName.find(L'.'))};
}

hostLookups_t::~hostLookups_t() {
  {
    // Set under the mutex, or the worker could test stopping, miss the notification and then sleep
    // on. The join below waits for a look-up already running.
    std::lock_guard guard(mutex);
    stopping = true;
  }
  queuedChanged.notify_all();
  if (worker.joinable()) worker.join();
}

// The caller must hold the mutex and use the pointer only while holding it, since store may move
// or erase entries. Finding an entry also marks it as the latest used, so merely asking keeps it
// from being dropped early.
const hostLookups_t::entry_t* hostLookups_t::find(const std::wstring& key) const {
  for (const entry_t& entry : entries) {
    if (entry.key != key) continue;
    entry.lastUse = ++useClock;
    return &entry;
  }
  return nullptr;
}

bool hostLookups_t::namesThisComputerAsItStands(const std::wstring& key) const {
  if (std::find(plainOwnNames.begin(), plainOwnNames.end(), key) != plainOwnNames.end()) return true;
  const std::optional<std::string> address = literalAddress(key);
  return address && isLoopbackAddress(*address);
}

bool hostLookups_t::isKnown(const std::wstring& host) const {
  const std::wstring key = hostKey(host);
  if (namesThisComputerAsItStands(key)) return true;
  std::lock_guard guard(mutex);
  return find(key) != nullptr;
}

// False for a host not looked up yet as well; isKnown tells the two cases apart.
bool hostLookups_t::namesThisComputer(const std::wstring& host) const {
  const std::wstring key = hostKey(host);
  if (namesThisComputerAsItStands(key)) return true;
  std::lock_guard guard(mutex);
  const entry_t* entry = find(key);
  return entry != nullptr && entry->thisComputer;
}

bool hostLookups_t::shareAnAddress(const std::wstring& first, const std::wstring& second) const {
  std::lock_guard guard(mutex);
  const entry_t* a = find(hostKey(first));
  const entry_t* b = find(hostKey(second));
  if (a == nullptr || b == nullptr) return false;
  return std::any_of(a->addresses.begin(), a->addresses.end(),
                     [&](const std::string& address) { return holdsAddress(b->addresses, address); });
}

// The first caller waits for the resolver here, and others arriving meanwhile wait with it; later
// calls return the kept result.
const hostLookups_t::ownNames_t& hostLookups_t::ownNames() {
  std::call_once(ownNamesOnce, [this] {
    const resolvedName_t resolved = resolver(systemHostName());
    own.fullName = hostKey(resolved.canonicalName);
    for (const std::string& address : resolved.addresses)
      if (const std::optional<std::string> text = literalAddress(qvplatform::wideFromUtf8(address)))
        addOnce(own.addresses, *text);
  });
  return own;
}

// Holds no lock while resolving, so two threads may look up the same host at once; the later
// result replaces the earlier. A host that does not resolve is stored with no addresses, so it
// counts as known and is not asked for again while its entry lasts.
void hostLookups_t::lookUp(const std::wstring& host) {
  if (isKnown(host)) return;
  entry_t entry;
  entry.key = hostKey(host);
  if (const std::optional<std::string> address = literalAddress(host)) {
    entry.addresses.push_back(*address);
  } else {
    for (const std::string& address : resolver(host).addresses)
      if (const std::optional<std::string> text = literalAddress(qvplatform::wideFromUtf8(address)))
        addOnce(entry.addresses, *text);
  }
  const ownNames_t& names = ownNames();
  const std::vector<std::string> interfaces = ownInterfaceAddresses();
  // An empty fullName means none was found, and it must match no key.
  entry.thisComputer = (!names.fullName.empty() && entry.key == names.fullName) ||
                       std::any_of(entry.addresses.begin(), entry.addresses.end(), [&](const std::string& a) {
                         return isLoopbackAddress(a) || holdsAddress(interfaces, a) || holdsAddress(names.addresses, a);
                       });
  store(std::move(entry));
}

void hostLookups_t::store(entry_t entry) {
  std::lock_guard guard(mutex);
  entry.lastUse = ++useClock;
  for (entry_t& kept : entries) {
    if (kept.key != entry.key) continue;
    kept = std::move(entry);
    return;
  }
  // A full list gives up its least recently used entry: with last uses 5, 9 and 7 the entry with 5
  // goes.
  if (entries.size() >= capacity) {
    entries.erase(std::min_element(entries.begin(), entries.end(), [](const entry_t& a, const entry_t& b) {
      return a.lastUse < b.lastUse;
    }));
  }
  entries.push_back(std::move(entry));
}

void hostLookups_t::lookUpSoon(const std::wstring& host) {
  if (isKnown(host)) return;
  {
    std::lock_guard guard(mutex);
    if (stopping) return;
    const std::wstring key = hostKey(host);
    // The queue keeps each host as it was given, so keys are compared. A host that becomes known
    // between the first test and this lock may still be queued; lookUp then returns at once.
    if (std::any_of(queued.begin(), queued.end(), [&](const std::wstring& q) { return hostKey(q) == key; }))
      return;
    queued.push_back(host);
    // Started under the mutex at the first need, so there is one worker at most.
    if (!worker.joinable()) worker = std::thread([this] { lookUpQueued(); });
  }
  queuedChanged.notify_one();
}

void hostLookups_t::lookUpQueued() {
  for (;;) {
    std::wstring host;
    {
      std::unique_lock guard(mutex);
      queuedChanged.wait(guard, [this] { return stopping || !queued.empty(); });
      if (stopping) return;
      // Copied, not removed: only the worker takes from the front and others add at the back, so
      // the front is still this host when it is popped below.
      host = queued.front();
    }
    lookUp(host);
    // Off the queue only once known, so that a second hand-over meanwhile adds nothing.
    std::lock_guard guard(mutex);
    queued.pop_front();
  }
}

hostLookups_t& hostLookups() {
  // Never destroyed: a look-up that the name service keeps waiting must not hold up the
  // program's end, as joining its thread would.
  static hostLookups_t* const lookups = new hostLookups_t;
  return *lookups;
}
