/*
 * Turns each client request into a protocol message and hands it to the device. Requests with
 * arguments stream them after the keyword, and those without send the keyword text alone. No
 * method returns a result, so a caller doesn't learn here whether the server acted. Values are
 * passed on without range checks.
 */
#include "clientRequests.h"

#include "qvmClientDev.h"
#include "socketRequestStream.h"

using K = protocolKeyword_t;

void clientRequests_t::sendSlicerTimeEstimate(int32_t totalSeconds, int32_t percentOfLayers) {
  socketRequestStream_t request(K::SLICERSERVERTIMEEST);
  // Both fields are of the same type, so the compiler won't notice a swap: the seconds go first,
  // then the percentage.
  request << totalSeconds << percentOfLayers;
  device.sendRequest(request);
}

void clientRequests_t::requestMoveFile(int32_t jobId, const machineHostIDname_t& target,
                                       bool move) {
  // Moving and copying differ only in the keyword; job and target follow in the same order.
  socketRequestStream_t request(move ? K::MOVEFILETOMACHINE : K::COPYFILETOMACHINE);
  request << jobId << target;
  device.sendRequest(request);
}

void clientRequests_t::requestPauseQueue(int32_t jobId) {
  socketRequestStream_t request(K::PAUSEQUEUE);
  request << jobId;
  device.sendRequest(request);
}

void clientRequests_t::requestResumeQueue(int32_t jobId) {
  socketRequestStream_t request(K::RESUMEQUEUE);
  request << jobId;
  device.sendRequest(request);
}

void clientRequests_t::requestBuildPartialModel(int32_t jobId) {
  socketRequestStream_t request(K::BUILDPARTIALMODEL);
  request << jobId;
  device.sendRequest(request);
}

void clientRequests_t::requestRemoveFromQueue(int32_t jobId) {
  socketRequestStream_t request(K::REMOVEFROMQUEUE);
  request << jobId;
  device.sendRequest(request);
}

void clientRequests_t::requestMoveInQueue(int32_t jobId, int32_t position) {
  socketRequestStream_t request(K::MOVEFILEINQUEUE);
  // The job goes first and its new position second.
  request << jobId << position;
  device.sendRequest(request);
}

// Carries no job number, unlike requestRemoveFromQueue(), which names the one job to take out.
void clientRequests_t::requestClearQueue() {
  device.sendRequestKeyword(keywordText(K::CLEARQUEUE));
}

void clientRequests_t::requestPauseMachine() {
  device.sendRequestKeyword(keywordText(K::PAUSEMACHINE));
}

void clientRequests_t::requestCancelBuild(int32_t when) {
  socketRequestStream_t request(K::CANCELBUILD);
  // The special values 0 and -1 travel in the same field as a layer number, so the keyword is the
  // same for each way of cancelling.
  request << when;
  device.sendRequest(request);
}

void clientRequests_t::requestMachineLogData(int32_t characters) {
  socketRequestStream_t request(K::MACHINELOGDATA);
  request << characters;
  device.sendRequest(request);
}

void clientRequests_t::requestDumpFile(const std::wstring& jobFile, const std::wstring& dumpFile) {
  socketRequestStream_t request(K::CREATEDUMPFILE);
  // The job file has to precede the dump file, as both are plain strings that only their order
  // tells apart.
  request << jobFile << dumpFile;
  device.sendRequest(request);
}

void clientRequests_t::requestQueueInfo() { device.sendRequestKeyword(keywordText(K::QUEUEINFO)); }

void clientRequests_t::requestFileSenderInfo() {
  device.sendRequestKeyword(keywordText(K::FILESENDERINFO));
}

void clientRequests_t::requestSlicerServerStatus() {
  device.sendRequestKeyword(keywordText(K::SLICERSERVERSTATUS));
}

void clientRequests_t::requestCloseServer() {
  device.sendRequestKeyword(keywordText(K::CLOSEMASTERPROGRAM));
}
