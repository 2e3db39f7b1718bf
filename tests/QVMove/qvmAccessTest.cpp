/*
 * Checks that the display name comes from the program file's title alone: folders and later
 * arguments don't count, and KXMOVE in any letter case, anywhere in the title, selects KXmove.
 * Everything else, an empty command line included, gives QVmove.
 */
#include <gtest/gtest.h>

#include "qvmAccess.h"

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

}  // namespace
