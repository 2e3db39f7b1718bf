#include "samePrinter.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cwctype>
#include <vector>

#include "systemInfo.h"
#include "textEncoding.h"

namespace {

std::wstring lowerCase(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// The addresses of this computer's network interfaces, as a person would type them.
std::vector<std::wstring> interfaceAddresses() {
  std::vector<std::wstring> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (i->ifa_addr->sa_family == AF_INET)
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
    else if (i->ifa_addr->sa_family == AF_INET6)
      inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr, text, sizeof text);
    if (text[0] != 0) found.push_back(qvplatform::wideFromUtf8(text));
  }
  freeifaddrs(list);
  return found;
}

// Two other computers, as the name service would answer for them; this computer's names go to
// the system's name service.
resolvedName_t otherComputers(const std::wstring& name) {
  const std::wstring key = lowerCase(name);
  if (key == L"printsrv.example") return {{"198.51.100.17", "2001:db8::17"}, L"printsrv.example"};
  if (key == L"lab2.example") return {{"198.51.100.18"}, L"lab2.example"};
  if (key.size() > 8 && key.substr(key.size() - 8) == L".example") return {};
  return resolveName(name);
}

struct samePrinterCase_t {
  std::wstring hostA;
  int32_t numberA;
  std::wstring hostB;
  int32_t numberB;
  bool same;
};

TEST(SamePrinter, OneLinkServerByAnyOfItsNamesOrAddresses) {
  const std::wstring computer = getComputerName();
  ASSERT_FALSE(computer.empty());
  std::vector<samePrinterCase_t> cases = {
      {L"localhost", 4242, L"localhost", 4242, true},
      {L"localhost", 4242, L"LOCALHOST", 4242, true},
      {L"localhost", 4242, computer, 4242, true},
      {L"localhost", 4242, lowerCase(computer), 4242, true},
      {L"", 4242, L"localhost", 4242, true},
      {L"", 4242, computer, 4242, true},
      {L"localhost", 4242, L"127.0.0.1", 4242, true},
      {L"localhost", 4242, L"127.0.0.2", 4242, true},
      {L"localhost", 4242, L"::1", 4242, true},
      {lowerCase(computer), 4242, L"127.0.0.1", 4242, true},
      {L"", 4242, L"::1", 4242, true},
      {L"127.0.0.1", 4242, L"::1", 4242, true},
      {L"PRINTSRV", 17, L"printsrv", 17, true},
      // Another computer by its name and by an address its name resolves to.
      {L"printsrv.example", 17, L"198.51.100.17", 17, true},
      {L"PrintSrv.Example", 17, L"2001:db8::17", 17, true},
      // Another machine of the same link server, or the same number at another one.
      {L"localhost", 4242, L"localhost", 4243, false},
      {L"localhost", 4242, L"127.0.0.1", 4243, false},
      {L"printsrv.example", 17, L"198.51.100.17", 18, false},
      {L"PRINTSRV", 17, L"localhost", 17, false},
      {L"PRINTSRV", 17, computer, 17, false},
      {L"PRINTSRV", 17, L"", 17, false},
      {L"PRINTSRV", 17, L"PRINTSRV2", 17, false},
      {L"printsrv.example", 17, L"lab2.example", 17, false},
      {L"printsrv.example", 17, L"198.51.100.18", 17, false},
      {L"printsrv.example", 17, L"localhost", 17, false},
      {L"198.51.100.17", 17, L"127.0.0.1", 17, false},
      // A longer name that begins with this computer's is another computer's.
      {L"localhost", 4242, computer + L"X", 4242, false},
      {L"localhost.example", 4242, L"localhost", 4242, false},
  };
  for (const std::wstring& address : interfaceAddresses()) {
    cases.push_back({L"localhost", 4242, address, 4242, true});
    cases.push_back({computer, 4242, address, 4242, true});
    cases.push_back({L"printsrv.example", 4242, address, 4242, false});
  }
  // The full name, where this computer has one beside its name.
  char hostName[256] = {};
  ASSERT_EQ(gethostname(hostName, sizeof hostName - 1), 0);
  const std::wstring fullName = resolveName(qvplatform::wideFromUtf8(hostName)).canonicalName;
  if (!fullName.empty() && lowerCase(fullName) != lowerCase(qvplatform::wideFromUtf8(hostName))) {
    cases.push_back({L"localhost", 4242, fullName, 4242, true});
    cases.push_back({L"127.0.0.1", 4242, lowerCase(fullName), 4242, true});
  }

  hostLookups_t lookups(otherComputers);
  // As the program does: a record's host is looked up before the record is compared.
  for (const samePrinterCase_t& c : cases) {
    lookups.lookUp(c.hostA);
    lookups.lookUp(c.hostB);
  }
  for (const samePrinterCase_t& c : cases) {
    const machineHostIDname_t a(c.hostA, c.numberA, L"A", 0, 0);
    const machineHostIDname_t b(c.hostB, c.numberB, L"B", 0, 0);
    SCOPED_TRACE(qvplatform::utf8FromWide(c.hostA + L" #" + std::to_wstring(c.numberA) + L", " + c.hostB + L" #" +
                                          std::to_wstring(c.numberB)));
    EXPECT_EQ(isSamePrinter(a, b, lookups), c.same);
    EXPECT_EQ(isSamePrinter(b, a, lookups), c.same);
  }
}

}  // namespace
