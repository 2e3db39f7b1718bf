#include <gtest/gtest.h>

#include <filesystem>

#include "waitUntil.h"
#include "clientSystem.h"
#include "machineToolTable.h"
#include "messageLog.h"
#include "paramHandles.h"
#include "parameterCommands.h"
#include "parameterFile.h"

using cliente2e::clientSystem_t;
using clienttest::bytes_t;
using qvtest::waitUntil;

namespace {

// The tool table as the machine received it: the bytes of the parameter-block writes
// (command 8) into byte 512 on, from the emulator's message log.
bytes_t toolTableWrittenToTheMachine(const clientSystem_t& system) {
  bytes_t written;
  for (const messageLogEntry_t& entry : readMessageLog((system.output / "emulator.log").string())) {
    const bytes_t& m = entry.bytes;
    if (entry.direction != logDirection_t::fromHost || m.size() < 7 || m[1] != cmdWriteParameterBlock)
      continue;
    if ((m[3] | m[4] << 8) != 512) continue;
    const size_t count = m[2] & 0x7F;
    const size_t position = static_cast<size_t>((m[5] | m[6] << 8) - 512);
    if (7 + count > m.size()) continue;
    if (written.size() < position + count) written.resize(position + count);
    std::copy(m.begin() + 7, m.begin() + 7 + static_cast<long>(count), written.begin() + static_cast<long>(position));
  }
  return written;
}

TEST(TableUpEdit, ReachesTheMachineAndTheParameterFile) {
  clientSystem_t system("127.0.0.75");
  ASSERT_TRUE(system.startWithPrinter());
  clienttest::recordingDevice_t device;
  ASSERT_TRUE(cliente2e::connectToMachine(device, system));
  qvmClientDev_t* current = &device;
  const paramConverter_t converter(&current);
  dzTableUpParamHandle_t handle(converter, 4);

  // Once connected, the device sets up its machine's folders and may read the machine's memory,
  // whose blocks replace the parameters as they come: the edit is made once that is over, as a
  // user's would be, and made again should a read still have replaced it.
  toolTable_t table{};
  const auto edited = [&] {
    device.getToolTable(table);
    return table[4].getDzTableUp() == 37;
  };
  ASSERT_TRUE(waitUntil([&] {
    if (!std::filesystem::exists(std::filesystem::path(device.getMachineFolders().getMachineParametersPath())) ||
        device.isNvmReadRunning())
      return false;
    if (!edited()) handle.setFromText(L"0.037");
    return edited() && !device.isNvmReadRunning();
  }, 20000));
  const auto expected = toolTableBytes(table);
  ASSERT_TRUE(waitUntil([&] { return toolTableWrittenToTheMachine(system) == bytes_t(expected.begin(), expected.end()); },
                      20000))
      << system.emulatorLogTail();

  // The device writes its parameter file once it has let its lock go, which may come after the
  // machine has the table.
  toolTable_t savedTable{};
  const auto savedValue = [&] {
    parameterWords_t saved{};
    glueProfileList_t glue;
    readParametersFile(device.getMachineFolders().getMachineParametersPath(), saved, false, glue, nullptr);
    ::getToolTable(savedTable, saved);
    return savedTable[4].getDzTableUp();
  };
  waitUntil([&] { return savedValue() == 37; }, 20000);
  EXPECT_EQ(savedValue(), 37);
}

}  // namespace
