// The requests a client device sends its link server, and the upload of a job file.

#include "qvmClientDev.h"
#include "socketRequestStream.h"

using qvplatform::scopedLock_t;
using K = protocolKeyword_t;

void qvmClientDev_t::sendMachineName(const std::wstring& name) {
  socketRequestStream_t request(protocolKeyword_t::SENDMACHINENAME);
  request << name;
  sendRequest(request);
}

void qvmClientDev_t::setAddedFileIndex(int32_t index) {
  scopedLock_t guard(lock);
  addedFileIndex = index;
}

void qvmClientDev_t::sendRequest(outputStream_t& request) {
  messageBuffer_t message(requestCapacity);
  message.append(request.getData(), request.getLength());
  message.setKind1(messageKindRequest);
  if (message.getLength() == 0) return;
  scopedLock_t guard(lock);
  queue.add(message);
}

void qvmClientDev_t::sendRequestKeyword(const wchar_t* keyword) {
  outputStream_t request;
  request << keyword;
  sendRequest(request);
}

bool qvmClientDev_t::sendRemoteQVMFile(const fileSendParams_t& job) {
  outputStream_t request;
  {
    scopedLock_t guard(lock);
    if (!socket) return false;
    request << keywordText(protocolKeyword_t::REMOTEQVMFILE);
    if (!socket->startUpload(job, request)) return false;
  }
  sendRequest(request);
  return true;
}

void qvmClientDev_t::queueNextUploadBlock() {
  outputStream_t request;
  {
    scopedLock_t guard(lock);
    if (!socket || !socket->nextUploadRequest(request)) return;
  }
  sendRequest(request);
}

int qvmClientDev_t::getUploadProgress() const {
  scopedLock_t guard(lock);
  return socket ? socket->getUploadProgress() : -1;
}

void qvmClientDev_t::sendSlicerTimeEstimate(int32_t totalSeconds, int32_t percentOfLayers) {
  socketRequestStream_t request(K::SLICERSERVERTIMEEST);
  request << totalSeconds << percentOfLayers;
  sendRequest(request);
}

void qvmClientDev_t::requestMoveFile(int32_t jobId, const machineHostIDname_t& target, bool move) {
  socketRequestStream_t request(move ? K::MOVEFILETOMACHINE : K::COPYFILETOMACHINE);
  request << jobId << target;
  sendRequest(request);
}

void qvmClientDev_t::requestPauseQueue(int32_t jobId) {
  socketRequestStream_t request(K::PAUSEQUEUE);
  request << jobId;
  sendRequest(request);
}

void qvmClientDev_t::requestResumeQueue(int32_t jobId) {
  socketRequestStream_t request(K::RESUMEQUEUE);
  request << jobId;
  sendRequest(request);
}

void qvmClientDev_t::requestBuildPartialModel(int32_t jobId) {
  socketRequestStream_t request(K::BUILDPARTIALMODEL);
  request << jobId;
  sendRequest(request);
}

void qvmClientDev_t::requestRemoveFromQueue(int32_t jobId) {
  socketRequestStream_t request(K::REMOVEFROMQUEUE);
  request << jobId;
  sendRequest(request);
}

void qvmClientDev_t::requestMoveInQueue(int32_t jobId, int32_t position) {
  socketRequestStream_t request(K::MOVEFILEINQUEUE);
  request << jobId << position;
  sendRequest(request);
}

void qvmClientDev_t::requestClearQueue() { sendRequestKeyword(keywordText(K::CLEARQUEUE)); }

void qvmClientDev_t::requestCancelBuild(int32_t when) {
  socketRequestStream_t request(K::CANCELBUILD);
  request << when;
  sendRequest(request);
}

void qvmClientDev_t::requestMachineLogData(int32_t characters) {
  socketRequestStream_t request(K::MACHINELOGDATA);
  request << characters;
  sendRequest(request);
}

void qvmClientDev_t::requestDumpFile(const std::wstring& jobFile, const std::wstring& dumpFile) {
  socketRequestStream_t request(K::CREATEDUMPFILE);
  request << jobFile << dumpFile;
  sendRequest(request);
}

void qvmClientDev_t::requestQueueInfo() { sendRequestKeyword(keywordText(K::QUEUEINFO)); }

void qvmClientDev_t::requestFileSenderInfo() { sendRequestKeyword(keywordText(K::FILESENDERINFO)); }

void qvmClientDev_t::requestCloseServer() {
  sendRequestKeyword(keywordText(K::CLOSEMASTERPROGRAM));
}
