/*
 * Plays a link server on a loopback socket, with one thread that accepts and one more for each
 * connection. start() opens the listener and starts acceptLoop(), which hands each new socket to
 * serve(); that sends the greeting, then alternates between receiveMessage() and answer() until
 * the connection ends. The mutex guards the socket list and the recorded paths and connect
 * keywords, while the counters are atomic. Waits are cut into short steps that look at the
 * stopping flag, so the destructor can end the threads soon.
 */
#include "peerStandIn.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "mfcStream.h"
#include "peerShares.h"
#include "protocolFraming.h"
#include "protocolGreeting.h"
#include "testPorts.h"

namespace qvtest {

using K = protocolKeyword_t;

peerStandIn_t::peerStandIn_t(std::string address, std::wstring host, std::wstring share,
                             printer_t printer, behaviour_t behaviour)
    : address(std::move(address)),
      host(std::move(host)),
      share(std::move(share)),
      printer(std::move(printer)),
      behaviour(behaviour) {}

// The order matters: the acceptor is joined first, so that no socket or serving thread is added
// while the rest is taken down.
peerStandIn_t::~peerStandIn_t() {
  stopping = true;
  if (acceptor.joinable()) acceptor.join();
  {
    std::lock_guard guard(mutex);
    // Shutting down wakes a thread blocked in a send but keeps the descriptor number taken. It is
    // closed only after the joins, so no thread can use a number that was given to another socket.
    for (int handle : handles) ::shutdown(handle, SHUT_RDWR);
  }
  // Joined without the mutex, because a serving thread may still need it in answer() before it can
  // finish.
  for (std::thread& server : servers) server.join();
  for (int handle : handles) ::close(handle);
  if (listener >= 0) ::close(listener);
}

bool peerStandIn_t::start(int32_t port) {
  listener = listeningSocket(address.c_str(), port, 8);
  if (listener < 0) return false;
  sockaddr_in a{};
  socklen_t size = sizeof a;
  // With port 0 the system picks the port, so the real one is read back from the socket.
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size);
  port_ = ntohs(a.sin_port);
  // Started last, when the listener and the port are set; a failed start leaves no thread behind.
  acceptor = std::thread([this] { acceptLoop(); });
  return true;
}

std::vector<std::wstring> peerStandIn_t::receivedPaths() {
  std::lock_guard guard(mutex);
  return paths;
}

std::vector<std::wstring> peerStandIn_t::connectKeywords() {
  std::lock_guard guard(mutex);
  return connects;
}

void peerStandIn_t::acceptLoop() {
  while (!stopping) {
    pollfd ready{listener, POLLIN, 0};
    // The 20 ms limit brings the loop back to the stopping flag even when nobody connects.
    if (::poll(&ready, 1, 20) <= 0) continue;
    const int handle = ::accept(listener, nullptr, nullptr);
    if (handle < 0) continue;
    ++connections;
    std::lock_guard guard(mutex);
    handles.push_back(handle);
    servers.emplace_back([this, handle] { serve(handle); });
  }
}

// Sleeps in steps of 10 ms, so that a long answer delay does not hold up the destructor.
void peerStandIn_t::pause(int milliseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!stopping && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

namespace {

void sendAll(int handle, outputStream_t& stream) {
  const uint8_t* bytes = stream.getData();
  int32_t done = 0;
  while (done < stream.getLength()) {
    // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
    // connection into an error return instead of a SIGPIPE that would end the test program.
    const ssize_t sent = ::send(handle, bytes + done, stream.getLength() - done, MSG_NOSIGNAL);
    if (sent <= 0) return;
    done += static_cast<int32_t>(sent);
  }
}

}  // namespace

bool peerStandIn_t::receiveMessage(int handle, std::vector<uint8_t>& message) {
  message.clear();
  while (!stopping) {
    pollfd ready{handle, POLLIN, 0};
    if (::poll(&ready, 1, 20) <= 0) continue;
    uint8_t buffer[4096];
    const ssize_t got = ::recv(handle, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    message.insert(message.end(), buffer, buffer + got);
    if (measureProtocolMessage(message.data(), static_cast<int32_t>(message.size()), true) !=
        messageCompleteness_t::incomplete)
      return true;
  }
  return false;
}

void peerStandIn_t::serve(int handle) {
  outputStream_t greeting;
  writeGreeting(greeting, {machineHostIDname_t(L"", printer.machineNumber, L"Peer", 0, 0)});
  sendAll(handle, greeting);
  std::vector<uint8_t> message;
  while (receiveMessage(handle, message)) answer(handle, message);
  ++endedConnections;
}

void peerStandIn_t::answer(int handle, const std::vector<uint8_t>& message) {
  inputStream_t stream(message.data(), static_cast<int32_t>(message.size()));
  std::wstring keyword;
  stream >> keyword;
  outputStream_t reply;
  if (keyword == keywordText(K::QVMnormalConnect) || keyword == keywordText(K::QVMcontrolConnect)) {
    int32_t machine = 0;
    std::wstring name;
    double version = 0;
    stream >> machine >> name >> version;
    {
      std::lock_guard guard(mutex);
      connects.push_back(keyword);
    }
    // A control connect gets this same answer, so a client that asks for control is only given the
    // normal connection.
    reply << keywordText(K::QVMnormalConnect) << printer.machineNumber << std::wstring(L"Peer");
  } else if (keyword == keywordText(K::LOCALSLICEFILE)) {
    std::unique_ptr<fileSendParams_t> job;
    stream >> job;
    if (!job) return;
    {
      std::lock_guard guard(mutex);
      // Recorded before the silent and refusal checks, so receivedPaths() also shows jobs that got
      // no answer or were turned down.
      paths.push_back(job->jobFilePath);
    }
    if (behaviour.silent) return;
    int32_t id = 0;
    const std::optional<sharePath_t> named = parseSharePath(job->jobFilePath);
    // The id stays 0, which is answered as an error, if jobs are refused, the path is no share
    // path or it names another host.
    if (!behaviour.refuseJobs && named && named->host == host) {
      // With the share folder /mnt/lab-pc, \\lab-pc/QVM_SHARE/a.zs is queued as /mnt/lab-pc/a.zs.
      job->jobFilePath = share + L"/" + named->fileName;
      job->waiting = 1;
      // Called on the connection's thread without the mutex, so with several connections the
      // callback has to do its own locking.
      id = printer.addJob(*job);
    }
    pause(behaviour.answerDelayMs);
    if (id == 0)
      reply << keywordText(K::ADDFILEERROR);
    else
      reply << keywordText(K::ADDEDFILEINDEX) << id;
  } else if (keyword == keywordText(K::QUEUEINFO)) {
    // Counted before the silent check, so a test can see queries that stay unanswered.
    ++queries;
    if (behaviour.silent) return;
    reply << keywordText(K::QUEUEINFO) << printer.queue();
  } else {
    reply << keywordText(K::ERROR);
  }
  sendAll(handle, reply);
}

}  // namespace qvtest
