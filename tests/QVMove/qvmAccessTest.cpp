#include <gtest/gtest.h>

#include <cstdlib>

#include "qvmAccess.h"
#include "qvmClientDev.h"

namespace {

TEST(ControlApplication, DisplayNameFollowsTheProgramFileTitle) {
  struct nameCase_t {
    const wchar_t* commandLine;
    const wchar_t* expected;
  };
  const nameCase_t cases[] = {
      {L"kxmove_test", L"KXmove"},
      {L"/opt/qv900/bin/KxMoVe", L"KXmove"},
      {L"\"/opt/my tools/old-kxmove.exe\" --any", L"KXmove"},
      {L"/usr/bin/QVMove", L"QVmove"},
      {L"\"/usr/bin/QVMove\" kxmove", L"QVmove"},
      // The folder is not the title.
      {L"/home/kxmove/QVMove", L"QVmove"},
      // KX and MOVE apart are not the marker.
      {L"kx-move", L"QVmove"},
      {L"", L"QVmove"},
  };
  for (const nameCase_t& c : cases) {
    EXPECT_EQ(qvmAccess_t::displayNameFor(c.commandLine), c.expected) << c.commandLine;
    EXPECT_EQ(qvmAccess_t(c.commandLine).getDisplayName(), c.expected);
  }
}

TEST(ControlApplication, LinkServerPortComesFromTheEnvironment) {
  const char* const saved = std::getenv("QV_LINK_SERVER_PORT");
  const std::string keep = saved ? saved : "";
  ::setenv("QV_LINK_SERVER_PORT", "23456", 1);
  EXPECT_EQ(qvmAccess_t::linkServerPortSetting(), 23456);
  ::setenv("QV_LINK_SERVER_PORT", "70000", 1);
  EXPECT_EQ(qvmAccess_t::linkServerPortSetting(), linkServerPort);
  ::setenv("QV_LINK_SERVER_PORT", "12ab", 1);
  EXPECT_EQ(qvmAccess_t::linkServerPortSetting(), linkServerPort);
  ::unsetenv("QV_LINK_SERVER_PORT");
  EXPECT_EQ(qvmAccess_t::linkServerPortSetting(), 8722);
  if (saved) ::setenv("QV_LINK_SERVER_PORT", keep.c_str(), 1);
}

}  // namespace
