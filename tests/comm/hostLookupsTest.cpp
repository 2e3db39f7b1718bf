/*
 * Checks the store of host look-ups that lets callers compare hosts without waiting for the name
 * service. Most tests pass in a function that plays the name service, so they can count its calls,
 * hold back its answer or choose the addresses. Comparisons use what lookUp or lookUpSoon has
 * stored before; for a host not looked up yet they answer false. The last test asks the real
 * resolver, with literal addresses that need no network.
 */
#include "hostLookups.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "textEncoding.h"
#include "waitUntil.h"

namespace {

std::wstring thisHostName() {
  char name[256] = {};
  // One byte less than the buffer is offered, so the zeroed last byte ends the name even if it was
  // cut. A failure gives an empty name, which the calling test rejects.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return qvplatform::wideFromUtf8(name);
}

TEST(HostLookups, ComparingNeverAsksTheNameService) {
  std::atomic<int> asked{0};
  hostLookups_t lookups([&](const std::wstring& name) {
    ++asked;
    return name == L"printsrv.example" ? resolvedName_t{{"198.51.100.17"}, name} : resolvedName_t{};
  });
  // All three questions concern a host that is not stored yet. They answer false and leave the
  // call count at 0.
  EXPECT_FALSE(lookups.isKnown(L"printsrv.example"));
  EXPECT_FALSE(lookups.shareAnAddress(L"printsrv.example", L"198.51.100.17"));
  EXPECT_FALSE(lookups.namesThisComputer(L"printsrv.example"));
  // This computer as it is written needs no look-up.
  EXPECT_TRUE(lookups.isKnown(L"LocalHost"));
  EXPECT_TRUE(lookups.namesThisComputer(L"127.0.0.9"));
  EXPECT_EQ(asked.load(), 0);

  lookups.lookUp(L"printsrv.example");
  lookups.lookUp(L"198.51.100.17");
  // Whether a literal address reaches the name service is left open; the count is noted here just
  // to show later that it does not grow.
  const int askedByLookUps = asked.load();
  EXPECT_GE(askedByLookUps, 1);
  // The spelling differs from the one looked up, so hosts must be compared without regard to case.
  EXPECT_TRUE(lookups.shareAnAddress(L"PrintSrv.Example", L"198.51.100.17"));
  // Once each: a host known is not asked for again.
  lookups.lookUp(L"printsrv.example");
  EXPECT_EQ(asked.load(), askedByLookUps);
}

TEST(HostLookups, TheLookUpThreadAnswersWhileTheCallerGoesOn) {
  std::mutex gate;
  std::condition_variable opened;
  bool open = false;
  std::atomic<bool> answeredElsewhere{false};
  const std::thread::id caller = std::this_thread::get_id();
  // Declared after the gate, the condition and the flags its function refers to, so it is
  // destroyed before them.
  hostLookups_t lookups([&](const std::wstring& name) {
    if (name != L"printsrv.example") return resolvedName_t{};
    answeredElsewhere = std::this_thread::get_id() != caller;
    std::unique_lock lock(gate);
    // Holds the answer back until the test opens the gate. Without this the checks that the host
    // is still unknown would depend on timing.
    opened.wait(lock, [&] { return open; });
    return resolvedName_t{{"198.51.100.17"}, name};
  });
  lookups.lookUp(L"198.51.100.17");
  lookups.lookUpSoon(L"printsrv.example");
  lookups.lookUpSoon(L"PRINTSRV.example");
  // The name service has not answered: the caller goes on without knowing.
  EXPECT_FALSE(lookups.isKnown(L"printsrv.example"));
  EXPECT_FALSE(lookups.shareAnAddress(L"printsrv.example", L"198.51.100.17"));
  {
    // The flag changes under the mutex, so the look-up thread cannot test it and then miss the
    // notification before it sleeps.
    std::lock_guard lock(gate);
    open = true;
  }
  opened.notify_all();
  EXPECT_TRUE(qvtest::waitUntil([&] { return lookups.isKnown(L"printsrv.example"); }, 10000));
  EXPECT_TRUE(answeredElsewhere.load());
  EXPECT_TRUE(lookups.shareAnAddress(L"printsrv.example", L"198.51.100.17"));
}

TEST(HostLookups, TheHostUsedLongestAgoMakesRoom) {
  // Room for two hosts, so the third look-up has to push one out.
  hostLookups_t lookups([](const std::wstring&) { return resolvedName_t{}; }, 2);
  lookups.lookUp(L"198.51.100.1");
  lookups.lookUp(L"198.51.100.2");
  // Asking isKnown counts as a use. The order from oldest is now .2, .1, and the look-up of .3
  // drops .2.
  EXPECT_TRUE(lookups.isKnown(L"198.51.100.1"));  // used again: the other is the older now
  lookups.lookUp(L"198.51.100.3");
  EXPECT_TRUE(lookups.isKnown(L"198.51.100.1"));
  EXPECT_FALSE(lookups.isKnown(L"198.51.100.2"));
  EXPECT_TRUE(lookups.isKnown(L"198.51.100.3"));
}

// This computer's full name, and a name that resolves to an address of this computer's name,
// name this computer though neither is written as it stands.
TEST(HostLookups, ThisComputerByItsFullNameAndTheAddressesOfItsName) {
  const std::wstring host = thisHostName();
  ASSERT_FALSE(host.empty());
  const std::wstring fullName = host + L".printshop.example";
  hostLookups_t lookups([&](const std::wstring& name) {
    // The second field carries the full name that belongs to this computer's short name. The
    // function gives no address for the full name itself, so that one can match by name alone.
    if (name == host) return resolvedName_t{{"203.0.113.9"}, fullName};
    if (name == L"files.printshop.example") return resolvedName_t{{"203.0.113.9"}, name};
    if (name == L"other.printshop.example") return resolvedName_t{{"203.0.113.10"}, name};
    return resolvedName_t{};
  });
  for (const std::wstring& name : {fullName, std::wstring(L"files.printshop.example"),
                                   std::wstring(L"203.0.113.9"), std::wstring(L"other.printshop.example")}) {
    // Before its own look-up each name is still foreign.
    EXPECT_FALSE(lookups.namesThisComputer(name)) << qvplatform::utf8FromWide(name);
    lookups.lookUp(name);
  }
  EXPECT_TRUE(lookups.namesThisComputer(fullName));
  EXPECT_TRUE(lookups.namesThisComputer(L"FILES.PrintShop.example"));
  EXPECT_TRUE(lookups.namesThisComputer(L"203.0.113.9"));
  EXPECT_FALSE(lookups.namesThisComputer(L"other.printshop.example"));
}

TEST(HostLookups, TheNameServiceGivesEveryAddressInOneSpelling) {
  const resolvedName_t loopback = resolveName(L"127.0.0.2");
  // Compares the whole list, so a repeated address would fail here too.
  EXPECT_EQ(loopback.addresses, std::vector<std::string>{"127.0.0.2"});
  EXPECT_EQ(resolveName(L"::1").addresses, std::vector<std::string>{"::1"});
  EXPECT_TRUE(resolveName(L"").addresses.empty());
}

}  // namespace
