#include "printerClientGroup.h"

#include <algorithm>
#include <filesystem>

#include "qvmMasterDev.h"
#include "qvmMasterSocket.h"
#include "textEncoding.h"

using qvplatform::scopedLock_t;

printerClientGroup_t::printerClientGroup_t(const qvplatform::sharedCriticalSection_t& sharedLock,
                                           masterSocketManager_t* manager)
    : manager(manager) {
  getLock() = sharedLock;
}

printerClientGroup_t::~printerClientGroup_t() { closeAll(); }

// Only client connections come in, so the children are all of that class.
std::vector<qvmMasterSocket_t*> printerClientGroup_t::connections() {
  std::vector<qvmMasterSocket_t*> clients;
  for (basicSocket_t* child : getChildren()) clients.push_back(static_cast<qvmMasterSocket_t*>(child));
  return clients;
}

void printerClientGroup_t::adopt(std::unique_ptr<basicSocket_t> connection) {
  // The group serves it on its printer's thread, attaching it there when it is not yet.
  if (dynamic_cast<qvmMasterSocket_t*>(connection.get()) == nullptr) return;
  addChild(std::move(connection));
}

void printerClientGroup_t::setDevice(qvmMasterDev_t& printer) {
  scopedLock_t guard(getLock());
  device = &printer;
}

void printerClientGroup_t::serveClients() {
  std::lock_guard<std::mutex> serve(servingMutex);
  basicSocket_t::deleteClosedChildren();
  std::vector<qvmMasterSocket_t*> clients;
  {
    scopedLock_t guard(getLock());
    clients = connections();
    for (qvmMasterSocket_t* client : clients)
      if (client->getAttachedDevice() == nullptr) client->attachTo(device, this);
  }
  // The requests run without the server's lock, so that what they read of files, the queue's
  // file and the answers never hold up the other printers and clients. No other thread takes
  // a connection out meanwhile: they wait for the serving mutex.
  for (qvmMasterSocket_t* client : clients) client->processRequest();
}

void printerClientGroup_t::deleteClosedChildren() {
  std::lock_guard<std::mutex> serve(servingMutex);
  basicSocket_t::deleteClosedChildren();
}

void printerClientGroup_t::detachAndDisconnect() {
  std::lock_guard<std::mutex> serve(servingMutex);
  disconnect();
}

void printerClientGroup_t::setNotification(uint32_t notices) {
  scopedLock_t guard(getLock());
  for (qvmMasterSocket_t* client : connections()) client->addNotices(notices);
}

void printerClientGroup_t::releaseWaitingClients() {
  scopedLock_t guard(getLock());
  for (qvmMasterSocket_t* client : connections())
    if (client->takeWaitingForReply()) client->sendKeyword(protocolKeyword_t::WAITFORCONNECTION);
}

bool printerClientGroup_t::forwardReplyToClient(const messageBuffer_t& reply) {
  if (reply.getKind1() != qvmMasterSocket_t::clientCommandKind) return false;
  scopedLock_t guard(getLock());
  for (qvmMasterSocket_t* client : connections()) {
    if (client->getConnectionId() == static_cast<uint32_t>(reply.getKind2()) && !client->hasEnded()) {
      client->forwardMachineReply(reply);
      break;
    }
  }
  return true;  // the client's, answered or dropped with the client gone
}

void printerClientGroup_t::keepControlServerLink(const std::wstring& host, int32_t port,
                                                 bool deviceConnected) {
  std::unique_ptr<basicSocket_t> ended;
  {
    std::lock_guard<std::mutex> serve(servingMutex);
    scopedLock_t guard(getLock());
    qvmMasterSocket_t* link = nullptr;
    // By its id: the manager's timer may have deleted the link and its address be reused.
    for (qvmMasterSocket_t* client : connections())
      if (controlLinkId != 0 && client->getConnectionId() == controlLinkId) link = client;
    if (link && !link->hasEnded()) return;
    if (link) ended = removeChild(link);
    controlLinkId = 0;
  }
  // Its thread may want the lock on its way out.
  ended.reset();
  if (!deviceConnected) return;
  auto link = std::make_unique<qvmMasterSocket_t>(manager);
  scopedLock_t guard(getLock());
  // Attached before it connects: the control server's connect request finds the printer.
  link->attachTo(device, this);
  if (!link->connect(host, port)) return;
  controlLinkId = link->getConnectionId();
  addChild(std::move(link));
}

void printerClientGroup_t::noteJobOrigin(int32_t jobId, const jobOrigin_t& origin) {
  // The origins of jobs that left the queue go, so that the map stays as small as the queue
  // and an id given again never carries an old job's origin.
  std::vector<int32_t> queued;
  if (device != nullptr)
    for (const fileSendParams_t& job : device->getQueue()) queued.push_back(job.jobId);
  scopedLock_t guard(getLock());
  std::erase_if(jobOrigins, [&queued](const auto& entry) {
    return std::find(queued.begin(), queued.end(), entry.first) == queued.end();
  });
  jobOrigins[jobId] = origin;
}

bool printerClientGroup_t::isJobFrom(int32_t jobId, const jobOrigin_t& origin) {
  scopedLock_t guard(getLock());
  const auto found = jobOrigins.find(jobId);
  return found != jobOrigins.end() && found->second.address == origin.address &&
         found->second.owner == origin.owner;
}

void printerClientGroup_t::noteUploadOrigin(const std::wstring& path, const jobOrigin_t& origin) {
  scopedLock_t guard(getLock());
  // Uploads whose file is gone (dropped, refused, cleaned up) are over.
  std::erase_if(uploadOrigins, [](const auto& entry) {
    std::error_code ignored;
    return !std::filesystem::exists(qvplatform::utf8FromWide(entry.first), ignored);
  });
  uploadOrigins[path] = origin;
}

std::optional<jobOrigin_t> printerClientGroup_t::findUploadOrigin(const std::wstring& path) {
  scopedLock_t guard(getLock());
  const auto found = uploadOrigins.find(path);
  if (found == uploadOrigins.end()) return std::nullopt;
  return found->second;
}
