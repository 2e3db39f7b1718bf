/*
 * Drives one printer from its device thread and reacts to what the machine reports. A pass of
 * step() writes out pending files and logs, serves the clients, reopens a changed device, moves
 * the running file send on or aborts it, and then hands over to the base class. onStatus() judges
 * the machine status under the device lock and decides whether to start a job, rebuild a block or
 * print the end label; it acts on those decisions after releasing the lock. Labels and dump
 * conversions run on threads of their own that use this object, so the destructor waits for them.
 */
#include "qvmMasterDev.h"

#include <chrono>
#include <ctime>

#include "dateTimeTexts.h"
#include "fileUtilities.h"
#include "machineParamTable.h"
#include "mfcStream.h"
#include "registryValues.h"
#include "sharedNames.h"
#include "textEncoding.h"
#include "textUtilities.h"
#include "winadds.h"

using qvplatform::scopedLock_t;

namespace {

constexpr uint16_t firmwareStatusCommand1 = 1010;
// 1520 bytes are 380 four-byte words, so the factory copy fills words 384 to 763 and the opened
// mask starts directly behind it at 764. Change these values together.
constexpr int factoryBlockBytes = 1520;
constexpr int factoryFirstWord = 384;
constexpr int openedMaskFirstWord = 764;
constexpr int openedMaskWords = 4;

}  // namespace

qvmMasterDev_t::qvmMasterDev_t(qvplatform::messageTarget_t* ownerWindow, uint32_t periodicInterval,
                               const qvplatform::sharedCriticalSection_t& sharedLock,
                               const std::wstring& baseFolder, masterDeviceManager_t* manager,
                               std::unique_ptr<masterClientGroup_t> clients, tickSource_t clock)
    : qvmCommDev_t(ownerWindow, periodicInterval, sharedLock, baseFolder, std::move(clock)),
      logs(sharedLock),
      clients(clients ? std::move(clients) : std::make_unique<masterClientGroup_t>()),
      manager(manager) {
  // The initializer list has replaced a null argument with an empty group, so the pointer is valid
  // here.
  clientGroup()->setDevice(*this);
}

qvmMasterDev_t::~qvmMasterDev_t() {
  // The device thread ends first, so it can take no further queue snapshot; the call after it then
  // writes the last one.
  stopThread();
  writePendingQueueFile();
  printLabelOnModelEnd = false;
  if (printThread.joinable()) printThread.join();
  std::lock_guard<std::mutex> guard(conversionsMutex);
  // A running conversion holds a reference to this device, so it must end before the members go.
  for (std::future<void>& conversion : conversions) conversion.wait();
}

void qvmMasterDev_t::setConnectionState(int state) {
  qvmCommDev_t::setConnectionState(state);
  if (state == 0 && clients) clients->releaseWaitingClients();
}

void qvmMasterDev_t::onStart() {
  qvmCommDev_t::onStart();
  // onStatus() starts no waiting job until the model record has arrived, so it is requested right
  // at the start.
  sendCommand(cmdRequestLayerRecords);
  sendCommand(cmdCommand18);
}

void qvmMasterDev_t::onPeriodic() {
  qvmCommDev_t::onPeriodic();
  const uint32_t tick = now();
  // The unsigned difference stays right when the tick counter wraps: with estimateTick 4294960000
  // and tick 5000 it gives 12296, still below the 20000 ms period.
  if (tick - estimateTick < queueEstimatePeriodMs) return;
  estimateTick = tick;
  if (getMachineNumber() != 0) onQueueChanged();
}

bool qvmMasterDev_t::step() {
  writePendingQueueFile();
  writePendingParameterFiles();
  logs.flush();
  if (clients) clients->serveClients();
  bool skipSender = false;
  if (deviceChangedEvent.isSet()) {
    // Reset before the device is opened, so that a change signalled during the opening is kept for
    // the next pass.
    deviceChangedEvent.reset();
    if (stopEvent.isSet() || !openDevice()) {
      skipSender = true;
    } else {
      // The front message may have gone out on the old device without being answered, so it is
      // sent once more.
      if (!queue.isEmpty()) resendMessage();
      notifyClients(noticeDeviceReopened);
    }
  }
  if (!skipSender) {
    // The verdict is formed under the lock and carried out after it, so that abortFileSend() sends
    // its client notice with the lock free.
    bool abort = false;
    {
      scopedLock_t guard(lock);
      if (running.sender()) {
        const machineStatus_t status = getMachineStatus();
        if (running.sender()->isHeaderAccepted() && status.getWaitingLayer() == -1) {
          log(L"MASTER-DEVICE: Problem detected in file-send: header is sent, but machine is not "
              L"waiting for file.\r\n");
          abort = true;
        } else if (status.hasFlag(statusFlagModelEnded)) {
          log(L"MASTER-DEVICE: End model reached before file send is complete. Aborting file "
              L"send.\r\n");
          abort = true;
        } else if (running.sender()->isFinished()) {
          abort = true;
        } else if (!running.sender()->isDumpMode()) {
          // A pending header goes before any block, because blocks without a header make the
          // machine refuse the job. A pending block is one whose acknowledgement will not come, as
          // resumeFileSendAfterReconnect() marks it; treating it as accepted moves the sender on
          // to the next.
          if (running.sender()->isHeaderPending())
            running.sender()->sendHeader();
          else if (running.sender()->isBlockPending())
            running.sender()->onBlockAccepted();
        }
      }
    }
    if (abort) abortFileSend();
  }
  return qvmCommDev_t::step();
}

void qvmMasterDev_t::reset() {
  qvmCommDev_t::reset();
  {
    scopedLock_t guard(lock);
    // Holds waiting jobs back until onModelStatus() has seen a fresh model record, which may ask
    // for a resume first.
    modelRecordReceived = false;
    running.setBlockInQueue(false);
  }
  sendCommand(cmdRequestLayerRecords);
}

void qvmMasterDev_t::handleMessage(const messageBuffer_t& reply) {
  // A reply that a client takes is not seen by the device's own handlers.
  if (clients && clients->forwardReplyToClient(reply)) return;
  qvmCommDev_t::handleMessage(reply);
}

void qvmMasterDev_t::pollStatus() {
  // The limit is inclusive: firmware 1010 still gets the plain request, 1011 the extended one.
  sendCommand(getUsageRecord().getFirmwareNumber() <= firmwareStatusCommand1 ? cmdStatusRequest
                                                                             : cmdExtendedStatusRequest);
}

void qvmMasterDev_t::connectToServer(const std::wstring& host, int32_t port) {
  if (clients) clients->keepControlServerLink(host, port, isConnected());
}

void qvmMasterDev_t::onStop() {
  if (clients) clients->detachAndDisconnect();
  {
    scopedLock_t guard(lock);
    // printOnModelEnd() checks this flag at each poll, so the join below waits for about one 50 ms
    // poll instead of up to two minutes.
    printLabelOnModelEnd = false;
  }
  if (printThread.joinable()) printThread.join();
}

void qvmMasterDev_t::onThreadException(const std::wstring& text) {
  log(L"MASTER-DEVICE: Error in the device thread: " + escapeControlCharacters(text) + L"\r\n");
  if (manager)
    manager->writeLog(wstringBuilder_t(L"Machine #") << getMachineNumber() << L": Error in the device thread: "
                                                    << escapeControlCharacters(text) << L"\r\n");
}

void qvmMasterDev_t::requestMachineLog() { sendCommand(cmdMachineLogRequest); }
void qvmMasterDev_t::requestLayerRecords() { sendCommand(cmdRequestLayerRecords); }

void qvmMasterDev_t::onReplyTimeout() {
  logReplyTimeout();
  resendMessage();
}

void qvmMasterDev_t::logReplyTimeout() {
  const int32_t machine = getMachineNumber();
  if (machine == 0 || !isConnected()) return;
  messageBuffer_t inFlight(machineMessageSize);
  // The command code is byte 1 of the message at the front of the queue. With an empty queue or a
  // one-byte message 0 is logged; code 26 would appear as #1ah.
  const int code = queue.front(inFlight) && inFlight.getLength() > 1 ? inFlight.getData()[1] : 0;
  wchar_t hex[16];
  std::swprintf(hex, 16, L"%x", code);
  log(std::wstring(L"\r\nQVM-COMM: Comm. timeout of 5sec. re-sending last message (#") + hex + L"h).\r\n");
  if (manager)
    manager->writeLog(wstringBuilder_t(L"Machine #")
                      << machine << L": Comm. timeout, resending last message.\r\n");
}

void qvmMasterDev_t::resynchronize() {
  log(L"MASTER-DEVICE: Re-connecting device due to synchronization problem.\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  openDevice();
}

bool qvmMasterDev_t::acceptMachine() { return manager == nullptr || manager->onMachineConnected(*this); }

// Puts a changed status record back as if the machine had sent it: the reply code goes in front,
// so byte 44 of the record becomes byte 45 of the reply. onBlockAck() uses this to correct the
// status between two polls.
void qvmMasterDev_t::storeStatusBytes(const statusRecordBytes_t& status) {
  messageBuffer_t reply(machineMessageSize);
  reply.appendByte(replyStatus);
  reply.append(status.data(), static_cast<int32_t>(status.size()));
  machineRecords().storeStatus(reply);
}

void qvmMasterDev_t::onStatus(const messageBuffer_t& reply) {
  qvmCommDev_t::onStatus(reply);
  // These flags carry the decisions out of the locked block. Joining the label thread inside it
  // could deadlock, since that thread takes the same lock.
  bool startSend = false;
  bool rebuild = false;
  bool startLabel = false;
  {
    scopedLock_t guard(lock);
    const machineStatus_t status = getMachineStatus();
    const uint8_t mode = status.getMode();
    const bool active = status.hasFlag(statusFlagModelActive);
    if (!running.sender()) {
      // A waiting job may start only on an idle machine that asks for no layer, once the model
      // record is known and no machine resume is open. A resumed job has to come before the
      // others, hence the test for layer 0.
      const bool mayStart = !active && status.getWaitingLayer() == -1 && !jobs.jobs().empty() &&
                            modelRecordReceived && running.machineResume().layer == 0 &&
                            status.hasFlag(statusFlagReadyForModel) && mode != modeResumeModelQuestion;
      if (mayStart) {
        // A head with waiting 0 has already been sent. With the queue A (sent), B this status only
        // removes A and promotes B; a later status decides whether B is due.
        if (jobs.jobs().front().waiting == 0) {
          // The job sent before is over.
          jobs.jobs().erase(jobs.jobs().begin());
          onQueueChanged();
          promoteFirstWaitingJob();
        } else if (mode == modeSleep || mode == modeReady) {
          promoteFirstWaitingJob();
          const fileSendParams_t& head = jobs.jobs().front();
          const int64_t nowSeconds = std::time(nullptr);
          // startTime is when the build should be finished, not begun: with startTime 100000 and
          // an estimate of 3600 seconds the job is due from 96400 on. With startTime 0 and
          // startAtOnce 0 it is not due at all, and a hold stops even a due job.
          const bool due = head.startAtOnce != 0 ||
                           (head.startTime != 0 && head.isFileComplete() &&
                            nowSeconds >= int64_t{head.startTime} - head.durationEstimate);
          startSend = due && !head.isHeld();
        }
      } else if (running.hostResume().startWhenBuilding && !jobs.jobs().empty() && mode == modeBuilding) {
        running.hostResume().startWhenBuilding = false;
        startSend = true;
      }
    } else if (running.sender()->isResendPending() && !status.hasFlag(statusFlagBlockRebuild)) {
      rebuild = true;
    }
    // machineNumber -1 marks the empty entry that getLastErrorHistory() returns while no history
    // exists for the reported error, so clients are not sent to look for nothing.
    if (status.getErrorState() != 0 && clients && getLastErrorHistory().machineNumber != -1)
      notifyClients(noticeErrorHistory);
    if (mode == modePaused || mode == modeSleep) {
      machineWasPaused = true;
    } else if (machineWasPaused) {
      machineRecords().setPausingUser(L"");
    }
    if (active && status.hasFlag(statusFlagModelEnded)) {
      // The machine can report the ended model in many statuses in a row; this latch lets the
      // notice and the label happen once, until a status without both flags rearms it.
      if (!modelEndHandled) {
        modelEndHandled = true;
        notifyClients(noticeModelEnded);
        startLabel = printLabelOnModelEnd && status.getLayerCount() > 1 && !printThreadRunning;
      }
    } else {
      modelEndHandled = false;
    }
    // Only the change between active and inactive counts: the start recomputes the queue, the end
    // clears the time estimate.
    if (active && !modelActiveSeen) {
      modelActiveSeen = true;
      onQueueChanged();
    } else if (!active && modelActiveSeen) {
      modelActiveSeen = false;
      setTimeEstimate(0, 0);
      notifyClients(noticeTimeEstimate);
    }
    if (status.hasFlag(statusFlagSetClock)) {
      // The clock is sent once for each time the machine raises the flag. Before the first usage
      // record the firmware number cannot be relied on, so the command waits for it.
      if (!clockSet && !awaitingFirstUsage &&
          getUsageRecord().getFirmwareNumber() >= firmwareShortGlueProfiles) {
        clockSet = true;
        sendCommandWithArgs(cmdSetClock, 4, static_cast<uint32_t>(std::time(nullptr)), 0, 0);
      }
    } else {
      clockSet = false;
    }
    // The host resume record is kept while its layers are being sent and dropped when the model is
    // over or the file is complete.
    if (running.hostResume().layer > 0 && (!active || status.hasFlag(statusFlagFileComplete))) running.hostResume() = {};
  }
  if (rebuild) running.sender()->rebuildBlock();
  if (startLabel) {
    // Joined outside the lock: the ended label thread took it last.
    if (printThread.joinable()) printThread.join();
    // Set before the thread exists, so that a following status cannot start a second label.
    printThreadRunning = true;
    printThread = std::thread([this] {
      // An exception that leaves a std::thread function ends the whole process, so it is logged
      // here instead.
      try {
        printOnModelEnd();
      } catch (const std::exception& error) {
        onThreadException(qvplatform::wideFromUtf8(error.what()));
      }
      printThreadRunning = false;
    });
  }
  if (startSend) startNextFileSend();
  writePendingQueueFile();
}

qvmMasterDev_t::storedMachine_t qvmMasterDev_t::readStoredMachine(int32_t number) const {
  const machineFolders_t folders(getMachineFolders().getBaseFolder(), number);
  folders.createMachineFolders();
  storedMachine_t stored;
  stored.number = number;
  {
    inputStream_t in(folders.getSettingsFolder() + L"/machine_name.txt", 0);
    in >> stored.name;
    // An unreadable file gives an empty name, which onMachineNumberChanged() replaces with the
    // number, such as #12 for machine 12.
    if (in.isFailed()) stored.name.clear();
  }
  stored.queue = masterJobQueue_t::readStored(queueFilePathIn(folders));
  return stored;
}

void qvmMasterDev_t::prepareMachineNumber(int32_t number) {
  storedMachine_t stored = readStoredMachine(number);
  scopedLock_t guard(lock);
  preparedMachine = std::move(stored);
}

void qvmMasterDev_t::onMachineNumberChanged() {
  const int32_t machine = getMachineNumber();
  if (machine == 0) return;
  std::optional<storedMachine_t> stored;
  {
    scopedLock_t guard(lock);
    // The swap takes the prepared record and leaves none behind, so it serves a single change of
    // number.
    stored.swap(preparedMachine);
  }
  // Folders made and files read before the status took the lock; now only when that did not
  // happen.
  if (!stored || stored->number != machine) stored = readStoredMachine(machine);
  machineRecords().setMachineName(stored->name.empty() ? L"#" + std::to_wstring(machine) : stored->name);
  logs.open(*this);
  logs.flush();
  notifyClients(noticeNewLogText);
  loadQueue(std::move(stored->queue));
}

void qvmMasterDev_t::setMachineName(const std::wstring& name) {
  machineRecords().setMachineName(name);
  {
    outputStream_t out(getMachineFolders().getSettingsFolder() + L"/machine_name.txt",
                       MFCstream_t::modeCreate);
    out << name;
  }
  notifyClients(noticeMachineName);
  notify(notifyStoredParametersLoaded);
}

void qvmMasterDev_t::onUsageRecord(const messageBuffer_t& reply) {
  qvmCommDev_t::onUsageRecord(reply);
  {
    scopedLock_t guard(lock);
    // Later usage records stop here. The first one after a start or a restored connection also
    // writes the firmware number to its file and starts the NVM read that ends in onNvmComplete().
    if (!awaitingFirstUsage) return;
    awaitingFirstUsage = false;
  }
  longname_ofstream version(getMachineFolders().getEmbeddedVersionPath(),
                            std::ios_base::out | std::ios_base::trunc | std::ios_base::binary);
  version << getUsageRecord().getFirmwareNumber() << "\r\n";
  version.close();
  startNVMRead();
}

void qvmMasterDev_t::onNvmComplete() {
  saveMachineParameters();
  notifyClients(noticeParameterMemory);
  log(L"MASTER-DEVICE: Saved backup of machine parameters.\r\n");
}

void qvmMasterDev_t::onMachineLogData(const messageBuffer_t& reply) {
  if (getMachineNumber() != 0 && reply.getLength() > 1) {
    logs.appendMachineLogChunk(reply.getData() + 1, static_cast<size_t>(reply.getLength() - 1));
    // The top bit of the first data byte makes the device ask for another chunk: 0x83 would ask
    // again, 0x03 would end the chain.
    if ((reply.getData()[1] & 0x80) != 0) sendCommand(cmdMachineLogRequest);
    notifyClients(noticeNewLogText);
  }
  notify(notifyMachineLogData);
}

void qvmMasterDev_t::setLastLogLine(const std::wstring& line) {
  machineRecords().setEmbeddedVersionString(line);
  notifyClients(noticeFirmwareVersion);
}

bool qvmMasterDev_t::isSameMachine(const machineHostIDname_t& machine) {
  return machine.machineNumber == getMachineNumber();
}

void qvmMasterDev_t::waitForDevice() {
  uint32_t timeout = deviceWaitMs;
  {
    scopedLock_t guard(lock);
    if (running.sender()) timeout = deviceWaitWhileSendingMs;
  }
  waitingForDeviceEvent.set();
  log(wstringBuilder_t(L"MASTER-DEVICE: Starting to wait upto ")
      << timeout / 1000 << L" secs for device.\r\n");
  qvplatform::event_t* ends[] = {&deviceChangedEvent, &stopEvent};
  // A timeout is turned into a stop, so the test below covers both ends, and a stop wins over a
  // device that came back at the same moment. Opening the device is left to step().
  if (qvplatform::waitForMultipleEvents(2, ends, false, timeout) == qvplatform::WAIT_TIMEOUT) stopEvent.set();
  if (stopEvent.isSet()) {
    log(L"MASTER-DEVICE: Device timeout, ending communication object.\r\n");
  } else {
    log(L"MASTER-DEVICE: Communication has been restored.\r\n");
    {
      scopedLock_t guard(lock);
      // The device that came back is treated like a new one: its next usage record writes the
      // version file and reads the NVM again.
      awaitingFirstUsage = true;
    }
    sendCommand(cmdUsageRecordRequest);
  }
  waitingForDeviceEvent.reset();
}

void qvmMasterDev_t::log(const std::wstring& text) {
  if (!logs.write(text)) return;
  notifyClients(noticeNewLogText);
}

std::pair<std::wstring, std::wstring> qvmMasterDev_t::getLogFileNames() const {
  return logs.fileNames();
}

void qvmMasterDev_t::notifyClients(uint32_t notices) {
  if (clients) clients->setNotification(notices);
}

std::wstring qvmMasterDev_t::getMachineLogData(size_t count) const {
  return logs.tail(count);
}

void qvmMasterDev_t::saveAsFactoryParameters() {
  parameterWords_t words{};
  {
    // Copying the parameters, storing them as factory values and clearing the opened mask form one
    // step under the lock, so that no other holder of it sees a half-changed block.
    scopedLock_t guard(lock);
    copyNVM(reinterpret_cast<uint8_t*>(words.data()));
    setParamBytes(factoryFirstWord, reinterpret_cast<const uint8_t*>(words.data()), factoryBlockBytes);
    const uint32_t cleared[openedMaskWords] = {};
    setParamBytes(openedMaskFirstWord, reinterpret_cast<const uint8_t*>(cleared), sizeof cleared);
  }
  // The parameter file is written from a block whose named parameters are the factory copy.
  parameterWords_t factory{};
  std::copy(words.begin(), words.begin() + factoryBlockBytes / 4, factory.begin());
  saveParametersFile(getMachineFolders().getFactoryParametersPath(), &factory);
  writeOpenedParams();
}

void qvmMasterDev_t::onMachineError(int code, int messageNumber, const std::wstring& text) {
  errorHistory_t entry;
  const machineStatus_t status = getMachineStatus();
  entry.errorText = text;
  entry.errorCode = code;
  entry.messageNumber = messageNumber;
  entry.time = static_cast<int32_t>(std::time(nullptr));
  entry.machineNumber = getMachineNumber();
  entry.layer = status.getCurrentLayer();
  entry.modelName = getHostModelInfo().getModelName();
  entry.filePath = getMachineFolders().newErrorHistoryPath();
  // Clients are told only when the machine's current status reports this same code; otherwise the
  // entry is just added to the histories.
  addErrorHistory(entry, status.getMessageNumber() == code);
  if (status.hasFlag(statusFlagModelActive)) {
    logs.writeReport(wstringBuilder_t(L"Layer #")
                           << status.getCurrentLayer() << L", Machine Error: "
                           << getMachineMessageText(messageNumber) << L" - " << text << L"\r\n");
  }
}

void qvmMasterDev_t::addErrorHistory(const errorHistory_t& entry, bool tellClients) {
  // The registry setting governs only the file; the entry in memory is added either way.
  if (getRegistryInt(kQvmCommKey, kSaveErrorHistoriesValue, kSaveErrorHistoriesDefault) != 0)
    logs.saveErrorFile(entry);
  logs.addError(entry);
  if (tellClients) notifyClients(noticeErrorHistory);
}

errorHistory_t qvmMasterDev_t::getLastErrorHistory() const {
  const machineStatus_t status = getMachineStatus();
  return status.getErrorState() != 0 ? logs.errorFor(status.getMessageNumber()) : errorHistory_t();
}

std::vector<errorHistory_t> qvmMasterDev_t::getErrorHistories() const { return logs.errorEntries(); }

// Runs on the label thread. It pauses the machine and polls until the pause is reached, then
// queues the text and resumes. It gives up after 2400 polls of 50 ms, two minutes.
void qvmMasterDev_t::printOnModelEnd() {
  sendCommand(cmdPause);
  for (int pass = 0; pass < printPollLimit; ++pass) {
    std::this_thread::sleep_for(std::chrono::milliseconds(printPollMs));
    bool print = false;
    machineStatus_t status;
    {
      scopedLock_t guard(lock);
      // Cleared when another job starts or the device stops; the label would then belong to no
      // current model.
      if (!printLabelOnModelEnd) return;
      status = getMachineStatus();
    }
    const uint8_t mode = status.getMode();
    // In these modes the machine is no longer busy with the model, so there is nothing left to
    // print on.
    if (mode == modeSleep || mode == modeReady) return;
    print = mode == modePaused;
    if (!print) continue;
    sendCommandWithArgs(cmdCommand141, 1, 0, 0, 0);
    sendCommandWithArgs(cmdCommand130, 1, 0, 0, 0);
    const machineParam_t* offsetX = findParamByName(-1, L"Model Offset X");
    const int32_t x = (offsetX ? getParamValue(*offsetX) : 0) + 20000000;
    // The label lies 40000000 units before the end of the layer's media: with 300000000 per layer
    // and an offset of 0, y is 260000000. A missing X offset counts as 0.
    const int32_t y = status.getMediaPerLayer() + getParamValue(machineParams::modelOffsetY()) - 40000000;
    const std::wstring text = wstringBuilder_t(L"#")
                              << getMachineNumber() << L"  " << status.getLayerCount() << L" Layers  "
                              << formatDate(std::time(nullptr));
    messageBuffer_t arguments(machineMessageSize);
    appendPrintTextArgs(arguments, x, y, 60, text);
    sendCommand(cmdPrintText, &arguments);
    // Queued behind the text, so that the machine is told what to print before it is told to leave
    // the pause.
    sendCommand(cmdResume);
    log(L"MASTER-DEVICE: Printing on model end: " + text + L"\r\n");
    return;
  }
}

void qvmMasterDev_t::createDumpFile(const std::wstring& jobFilePath, const std::wstring& dumpPath,
                                    std::function<void(const dumpResult_t&)> done) {
  std::lock_guard<std::mutex> guard(conversionsMutex);
  // Only finished conversions are removed, because destroying the future of a running std::async
  // task would block until it ends.
  std::erase_if(conversions, [](std::future<void>& f) {
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  // The paths and the callback are captured by value, since the caller's may be gone when the
  // thread runs. done is called on that thread and must not destroy this device, whose destructor
  // waits for it.
  conversions.push_back(std::async(std::launch::async, [this, jobFilePath, dumpPath, done] {
    const dumpResult_t result = convertJobToDumpFile(jobFilePath, dumpPath, *this);
    if (done) done(result);
  }));
}

void qvmMasterDev_t::queueFileCommand(uint8_t code, const messageBuffer_t* arguments) {
  // The model request after a job header must follow it: an equal request still waiting from
  // before would go out ahead of the header alone and be answered without the new model.
  if (code == cmdRequestLayerRecords && arguments == nullptr) return sendCommandInSequence(code);
  if (code == cmdBlock) {
    scopedLock_t guard(lock);
    // Set before the block is queued. The other way round, a fast acknowledgement could clear the
    // flag first and leave it set for a block already answered.
    running.setBlockInQueue(true);
  }
  sendCommand(code, arguments);
}

void qvmMasterDev_t::logJobHeader(const std::wstring& text) {
  logs.setHeaderText(text);
}

bool qvmMasterDev_t::isHostResumePending() const {
  scopedLock_t guard(lock);
  return running.hostResume().layer > 0;
}

void qvmMasterDev_t::requestLabelOnModelEnd() {
  scopedLock_t guard(lock);
  // Holds for one job: startNextFileSend() clears it for the next.
  printLabelOnModelEnd = true;
}

motionTimeModel_t qvmMasterDev_t::makeMotionModel() const { return motionTimeModel_t(getMotionSettings()); }

void qvmMasterDev_t::sendModelLogIndex(uint16_t index) { sendCommandWithArgs(cmdModelLogIndex, 2, index, 0, 0); }
