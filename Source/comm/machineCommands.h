#pragma once
// The codes of the commands the host sends the machine, the first byte of a machine message:
// one table for the link server, the client library and the printer emulator.

#include <cstdint>

enum machineCommand_t : uint8_t {
  cmdStatusRequest = 1,
  cmdMachineLogRequest = 2,
  cmdWriteParameter = 3,
  cmdPause = 4,
  cmdReadParameterMemory = 5,
  cmdWriteParameterBlock = 8,
  // The model record, and with it the layer records the machine keeps.
  cmdRequestLayerRecords = 9,
  cmdReadLayerRecord = 10,
  cmdModelLogIndex = 11,
  cmdUsageRecordRequest = 12,
  // Byte 0: cancel the build; 2 and a 16-bit layer: end the model in that layer; 3: now.
  cmdCancelModel = 13,
  // Service: feed the media by a length in nanometres.
  cmdFeedLength = 14,
  cmdResetUsageCounter = 15,
  cmdCommand18 = 18,
  cmdExtendedStatusRequest = 19,
  cmdSetClock = 20,
  // Only from a client: the link server copies the parameters over the factory ones.
  cmdSaveFactoryParameters = 21,
  cmdModelHeader = 112,
  cmdBlock = 113,
  // The machine drops the job file it holds.
  cmdDropJobFile = 114,
  cmdJobLayers = 115,
  // The machine still holds the header: the blocks start again.
  cmdHeaderKept = 116,
  // Service commands, in the maintenance pause: an axis moved by a distance or to a position.
  cmdMoveAxisBy = 128,
  cmdMoveMotor = 129,
  cmdCommand130 = 130,
  cmdResume = 132,
  cmdCommand133 = 133,
  cmdCheckHeight = 139,
  cmdCommand141 = 141,
  cmdIronLayer = 142,
  cmdTrimLayer = 143,
  cmdFeedLayer = 144,
  cmdCommand146 = 146,
  cmdDoorOpenSignal = 147,
  cmdTableToWorkPosition = 150,
  cmdIronHook = 151,
  cmdCommand152 = 152,
  cmdMoveToSafePosition = 154,
  cmdCommand158 = 158,
  cmdCommand161 = 161,
  cmdPrintText = 162,
};
