/*
 * Checks which strings pass as a host name and that a peer's share folder comes from the registry
 * value named after its host.
 */
#include "peerShareFolders.h"

#include <gtest/gtest.h>

#include "registryValues.h"
#include "textEncoding.h"

TEST(PeerShareFolders, OnlyHostNameSyntaxPasses) {
  struct case_t {
    const wchar_t* host;
    bool passes;
  } cases[] = {
      {L"lab-pc", true},
      {L"LAB-PC2", true},
      {L"10.0.0.7", true},
      {L"printers.example.org", true},
      {L"localhost", true},
      {L"", false},
      {L".", false},
      {L"..", false},
      {L"../etc", false},
      {L"lab/pc", false},
      {L"lab\\pc", false},
      {L"lab pc", false},
      {L"lab_pc", false},
      {L"-o", true},  // a name, never an option: nothing runs with it
      {L"l\u00e4b", false},
  };
  for (const case_t& c : cases)
    EXPECT_EQ(isHostNameSyntax(c.host), c.passes) << qvplatform::utf8FromWide(c.host);
}

TEST(PeerShareFolders, APeerIsKnownByItsMountFolder) {
  // Asked before the value is written: an unknown host yields nullopt, not an empty path.
  EXPECT_EQ(peerShareFolder(L"lab-pc"), std::nullopt);
  // ASSERT, since the lookups below mean nothing if the value was not stored.
  ASSERT_TRUE(setRegistryString(kPeerSharesKey, L"lab-pc", L"/mnt/lab-pc"));
  EXPECT_EQ(peerShareFolder(L"lab-pc"), L"/mnt/lab-pc");
  EXPECT_EQ(peerShareFolder(L"other-pc"), std::nullopt);
  EXPECT_EQ(peerShareFolder(L""), std::nullopt);
}
