#pragma once
// What the hosts a program is given name: their addresses and whether they name this computer,
// looked up once each and kept, so that comparing two hosts never waits for a name server.
// A thread that may wait looks a host up when it makes the host's record; a thread that must
// not hands it to the look-up thread and compares once it is known.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A name as the name service answers it: its addresses (text, IPv4 or IPv6) and its full name.
struct resolvedName_t {
  std::vector<std::string> addresses;
  std::wstring canonicalName;
};

// The system's name service (getaddrinfo); nothing when the name does not resolve.
resolvedName_t resolveName(const std::wstring& name);

class hostLookups_t {
 public:
  using resolver_t = std::function<resolvedName_t(const std::wstring& name)>;
  static constexpr size_t defaultCapacity = 64;

  // The resolver answers for names (never for address texts); at most capacity hosts are
  // kept, the one used longest ago making room.
  explicit hostLookups_t(resolver_t resolver = resolveName, size_t capacity = defaultCapacity);
  ~hostLookups_t();
  hostLookups_t(const hostLookups_t&) = delete;
  hostLookups_t& operator=(const hostLookups_t&) = delete;

  // Looks the host up now unless it is known: for threads that may wait.
  void lookUp(const std::wstring& host);
  // Hands the host to the look-up thread unless it is known; returns at once.
  void lookUpSoon(const std::wstring& host);

  // The rest never waits for a name server: it reads what is known.
  // Known: looked up, or naming this computer as it stands (no host, the loopback name, this
  // computer's name, a loopback address).
  bool isKnown(const std::wstring& host) const;
  // This computer by any of its names or addresses.
  bool namesThisComputer(const std::wstring& host) const;
  // Both hosts known, with an address in common.
  bool shareAnAddress(const std::wstring& first, const std::wstring& second) const;

 private:
  struct entry_t {
    std::wstring key;
    std::vector<std::string> addresses;
    bool thisComputer = false;
    mutable uint64_t lastUse = 0;
  };
  // This computer's names and the addresses they resolve to, looked up once.
  struct ownNames_t {
    std::wstring fullName;
    std::vector<std::string> addresses;
  };

  const entry_t* find(const std::wstring& key) const;
  bool namesThisComputerAsItStands(const std::wstring& key) const;
  const ownNames_t& ownNames();
  void store(entry_t entry);
  void lookUpQueued();

  resolver_t resolver;
  size_t capacity;
  std::vector<std::wstring> plainOwnNames;
  std::once_flag ownNamesOnce;
  ownNames_t own;

  mutable std::mutex mutex;
  std::vector<entry_t> entries;
  mutable uint64_t useClock = 0;
  std::deque<std::wstring> queued;
  bool stopping = false;
  std::condition_variable queuedChanged;
  // Last: it ends before the members it reaches go.
  std::thread worker;
};

// The program's hosts, kept to its end.
hostLookups_t& hostLookups();
