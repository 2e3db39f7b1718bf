/*
 * Checks how share paths such as \\lab-pc/QVM_SHARE/part.zs are taken apart, put together and
 * turned into paths this computer can open. A path goes through parseSharePath() for its host and
 * file name, then the host decides between this computer's own share folder and a peer's mount
 * folder. The later tests first set what that decision reads: a peer's registry entry or the own
 * host address.
 */
#include "peerShares.h"

#include <gtest/gtest.h>

#include "hostAddress.h"
#include "registryValues.h"
#include "sharedNames.h"
#include "systemInfo.h"
#include "testEnvironment.h"

TEST(PeerShares, SharePathsNameOnePlainFileOfAHostsShare) {
  struct case_t {
    const wchar_t* path;
    const wchar_t* host;  // none: not a share path
    const wchar_t* fileName;
  } cases[] = {
      {L"\\\\lab-pc/QVM_SHARE/part.zs", L"lab-pc", L"part.zs"},
      {L"\\\\lab-pc\\QVM_SHARE\\part.zs", L"lab-pc", L"part.zs"},
      {L"//10.0.0.7/qvm_share/part_2.bzs", L"10.0.0.7", L"part_2.bzs"},
      {L"\\\\lab-pc/QVM_SHARE/../secret", nullptr, nullptr},
      {L"\\\\lab-pc/QVM_SHARE/..", nullptr, nullptr},
      {L"\\\\lab-pc/QVM_SHARE/sub/part.zs", nullptr, nullptr},
      {L"\\\\lab-pc/QVM_SHARE/", nullptr, nullptr},
      {L"\\\\lab-pc/OTHER/part.zs", nullptr, nullptr},
      {L"\\\\/QVM_SHARE/part.zs", nullptr, nullptr},
      {L"/home/ann/part.zs", nullptr, nullptr},
  };
  for (const case_t& c : cases) {
    const std::optional<sharePath_t> parsed = parseSharePath(c.path);
    // A row without a host must be refused, so a path that parses where none is expected fails
    // here too.
    ASSERT_EQ(parsed.has_value(), c.host != nullptr) << c.path;
    if (!parsed) continue;
    EXPECT_EQ(parsed->host, c.host);
    EXPECT_EQ(parsed->fileName, c.fileName);
  }
  // The built path has backslashes only before the host; the table above shows that parsing takes
  // both kinds of slash.
  EXPECT_EQ(sharePathOnHost(L"lab-pc", L"part.zs"), L"\\\\lab-pc/QVM_SHARE/part.zs");
}

TEST(PeerShares, ASharePathLeadsToThisComputersShareOrAPeersMountFolder) {
  ASSERT_TRUE(setRegistryString(kPeerSharesKey, L"lab-pc", L"/mnt/lab-pc"));
  EXPECT_TRUE(isPeerHost(L"lab-pc"));
  EXPECT_FALSE(isPeerHost(L"other-pc"));
  EXPECT_EQ(localPathOfSharePath(L"\\\\lab-pc/QVM_SHARE/a.zs"), L"/mnt/lab-pc/a.zs");
  EXPECT_EQ(localPathOfSharePath(L"\\\\localhost/QVM_SHARE/a.zs"), getShareFolder() + L"/a.zs");
  EXPECT_EQ(localPathOfSharePath(L"\\\\" + getComputerName() + L"/QVM_SHARE/a.zs"),
            getShareFolder() + L"/a.zs");
  // An unknown host gives no path at all, whereas a path that is not a share path comes back
  // unchanged, as the last check shows.
  EXPECT_EQ(localPathOfSharePath(L"\\\\other-pc/QVM_SHARE/a.zs"), std::nullopt);
  EXPECT_EQ(localPathOfSharePath(L"\\\\lab-pc/QVM_SHARE/../a.zs"), std::nullopt);
  EXPECT_EQ(localPathOfSharePath(L"/home/ann/a.zs"), L"/home/ann/a.zs");
}

TEST(PeerShares, TheAddressALinkServerListensOnIsThisComputer) {
  EXPECT_TRUE(isThisComputerHost(L"localhost"));
  EXPECT_FALSE(isThisComputerHost(L"127.0.0.9"));
  EXPECT_FALSE(isThisComputerHost(L""));
  setOwnHostAddress("127.0.0.9");
  EXPECT_TRUE(isThisComputerHost(L"127.0.0.9"));
  EXPECT_EQ(localPathOfSharePath(L"\\\\127.0.0.9/QVM_SHARE/a.zs"), getShareFolder() + L"/a.zs");
  // Takes back the address set above, which would otherwise still count as this computer in tests
  // that run later in the process.
  setOwnHostAddress("");
}
