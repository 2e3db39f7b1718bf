/*
 * Answers which IPv4 address a host or this computer has, and whether a given address belongs to
 * this computer. Addresses are compared as text, so both sides need the plain dotted spelling that
 * dottedText produces. The configured own address can change at run time and sits behind a mutex.
 * The addresses of this computer's names are looked up once and kept, while the interfaces are
 * read afresh when they are needed.
 */
#include "hostAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <mutex>
#include <sstream>
#include <vector>

#include "sharedNames.h"
#include "systemInfo.h"
#include "textEncoding.h"

namespace {

std::mutex g_ownAddressMutex;
std::string g_configuredOwnAddress;

std::string dottedText(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

std::optional<std::string> firstInterfaceAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::string> found;
  for (ifaddrs* i = list; i != nullptr && !found; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
    found = dottedText(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr);
  }
  freeifaddrs(list);
  return found;
}

}  // namespace

std::optional<std::string> resolveHostAddress(const std::wstring& host) {
  const std::string name = qvplatform::utf8FromWide(host);
  if (name.empty()) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || result == nullptr)
    return std::nullopt;
  // The cast holds because the hints ask for AF_INET only; of several results the first is taken.
  std::string text = dottedText(reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr);
  freeaddrinfo(result);
  return text;
}

std::string ownHostAddress() {
  {
    // The lock covers only the copy of the configured text and is released before the interfaces
    // are walked.
    std::lock_guard lock(g_ownAddressMutex);
    if (!g_configuredOwnAddress.empty()) return g_configuredOwnAddress;
  }
  // A computer without a network resolves its own name to the loopback address; the own-address
  // listener then cannot bind and keeps retrying, as it would on a computer without a network.
  return firstInterfaceAddress().value_or("127.0.0.1");
}

void setOwnHostAddress(const std::string& address) {
  std::lock_guard lock(g_ownAddressMutex);
  g_configuredOwnAddress = address;
}

namespace {

// The addresses of this computer's names, looked up once: a request from a client never waits
// for a name server.
const std::vector<std::string>& ownNameAddresses() {
  // A static initialiser runs once even when several threads arrive together. A name that fails to
  // resolve then is left out for good, as nothing repeats the look-up.
  static const std::vector<std::string> addresses = [] {
    std::vector<std::string> found{"127.0.0.1"};
    for (const std::wstring& name : {std::wstring(loopbackHostName), getComputerName()})
      if (const std::optional<std::string> address = resolveHostAddress(name)) found.push_back(*address);
    return found;
  }();
  return addresses;
}

bool isInterfaceAddress(const std::string& address) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs* i = list; i != nullptr && !found; i = i->ifa_next) {
    // Unlike firstInterfaceAddress, this also accepts loopback interfaces and those that are down.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    found = dottedText(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr) == address;
  }
  freeifaddrs(list);
  return found;
}

}  // namespace

void lookUpOwnNames() { ownNameAddresses(); }

bool isThisComputerAddress(const std::string& address) {
  const std::vector<std::string>& named = ownNameAddresses();
  return std::find(named.begin(), named.end(), address) != named.end() ||
         address == ownHostAddress() || isInterfaceAddress(address);
}

bool isListedHostAddress(const std::wstring& hosts, const std::string& address) {
  std::wstring names = hosts;
  for (wchar_t& c : names) {
    // With both separators turned into blanks the stream splits on blanks alone: "a;b, c" gives
    // three names, and empty places between separators give none.
    if (c == L';' || c == L',') c = L' ';
  }
  std::wistringstream words(names);
  for (std::wstring name; words >> name;) {
    // An unresolved name compares unequal and the search goes on; each name tried may wait for the
    // name service.
    if (resolveHostAddress(name) == address) return true;
  }
  return false;
}
