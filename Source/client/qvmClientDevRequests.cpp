// The requests a client device sends its link server, and the upload of a job file.

#include "qvmClientDev.h"
#include "socketRequestStream.h"
#include "systemInfo.h"

using qvplatform::scopedLock_t;
using K = protocolKeyword_t;

void qvmClientDev_t::sendMachineName(const std::wstring& name) {
  socketRequestStream_t request(protocolKeyword_t::SENDMACHINENAME);
  request << name;
  sendRequest(request);
}

// Takes the lock itself. The kind marks the message as a whole request, so it is not framed as a
// machine command; an empty one is dropped.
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

void qvmClientDev_t::requestControlAccess() {
  outputStream_t request;
  {
    scopedLock_t guard(lock);
    controlWanted = true;
    // The order of these fields is the layout of the request.
    request << keywordText(protocolKeyword_t::QVMcontrolConnect) << machineNumberWanted
            << getUserName() << clientVersion;
  }
  sendRequest(request);
}

// Also false without a connection. The socket is used under the lock because the device thread may
// replace it; startUpload adds its part behind the keyword, and a request it refuses is never
// queued.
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

// Each answer leads to at most one more block; once the socket has no further request, nothing is
// queued and the chain ends.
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
