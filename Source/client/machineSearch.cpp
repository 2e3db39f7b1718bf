/*
 * Collects machine lists from several link servers at once, and delivers text messages over the
 * same kind of connection. A search runs on its own thread: run() opens a socket per host, the
 * sockets fill their lists from the greeting, and collectResults() moves those lists into the
 * results. The mutex guards the sockets, results and search text, while a stop request is an
 * atomic flag that the waiting loops poll. Sockets report their end through doneEvent, whether
 * they succeeded or not.
 */
#include "machineSearch.h"

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <fstream>
#include <optional>

#include "hostAddress.h"
#include "hostLookups.h"
#include "linkServerEndpoint.h"
#include "protocolGreeting.h"
#include "protocolKeywords.h"
#include "randomGenerator.h"
#include "sharedNames.h"
#include "systemInfo.h"
#include "textEncoding.h"
#include "textMessage.h"
#include "textUtilities.h"

namespace {

std::wstring lowerCase(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

std::wstring trimmed(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L" \t\r\n");
  if (first == std::wstring::npos) return std::wstring();
  const size_t last = text.find_last_not_of(L" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool readGreeting(const uint8_t* bytes, int32_t length, protocolGreeting_t& greeting) {
  inputStream_t in(bytes, length);
  std::wstring keyword;
  in >> keyword;
  // The keyword has to be read before the arguments, as both come from one stream; on a mismatch
  // the caller's greeting is left untouched.
  if (keyword != keywordText(protocolKeyword_t::OrvantaMachinesServer)) return false;
  greeting = readGreetingArguments(in);
  return true;
}

}  // namespace

enumMachinesSocket_t::enumMachinesSocket_t(const std::wstring& host, int32_t port)
    : serverHost(host) {
  // Has to come before connect(), which would otherwise start without the moved address.
  setMovedServerAddress(movedLinkServerAddress(host));
  connect(host, port);
}

// Closing cannot be left to the base class: the callbacks use members of this class, which are
// gone once this destructor has finished.
enumMachinesSocket_t::~enumMachinesSocket_t() { closeAll(); }

void enumMachinesSocket_t::processMessage() {
  protocolGreeting_t greeting;
  if (readGreeting(getReceivedBytes(), getReceivedLength(), greeting)) {
    std::lock_guard guard(machinesMutex);
    for (machineHostIDname_t& machine : greeting.machines) {
      // The name the server was reached by replaces whatever the greeting carried, so results from
      // one server all bear the name in the list.
      machine.hostName = serverHost;
      machines.push_back(machine);
    }
  }
  // Set after the machines are stored, so whoever sees the event finds the list filled. It is also
  // set for an unreadable greeting, which leaves the list empty instead of making the search wait
  // out its time.
  doneEvent.set();
  disconnect();
}

void enumMachinesSocket_t::onConnectFailed() { doneEvent.set(); }

std::vector<machineHostIDname_t> enumMachinesSocket_t::getMachines() {
  std::lock_guard guard(machinesMutex);
  return machines;
}

std::vector<std::wstring> readSearchedServers(const std::wstring& listPath,
                                              const std::wstring& computerName) {
  std::vector<std::wstring> hosts;
  std::ifstream in(qvplatform::utf8FromWide(listPath), std::ios::binary);
  if (!in) return hosts;
  // Starting with this computer's own names drops them, and repeats of them, without a look-up.
  std::vector<std::wstring> seen = {lowerCase(computerName), lowerCase(loopbackHostName)};
  std::string line;
  while (std::getline(in, line)) {
    const std::wstring host = trimmed(qvplatform::wideFromCp1252(line));
    if (host.empty()) continue;
    const std::wstring key = lowerCase(host);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    // The local link server is searched already: "127.0.0.1", this computer's address or
    // any other name of it would list its printers twice.
    const std::optional<std::string> address = resolveHostAddress(host);
    // A host that cannot be resolved stays in the list.
    if (address && isThisComputerAddress(*address)) continue;
    seen.push_back(key);
    hosts.push_back(host);
  }
  return hosts;
}

namespace {
// How often a search waiting for a server looks for a stop request.
constexpr uint32_t stopCheckMs = 50;
}  // namespace

machineSearch_t::machineSearch_t(std::wstring listPath_, int32_t port_)
    : listPath(listPath_.empty() ? getSearchedServersListPath() : std::move(listPath_)),
      port(port_) {}

machineSearch_t::~machineSearch_t() {
  // The thread has to end first, because run() adds to the sockets cleared below.
  stop();
  std::lock_guard guard(mutex);
  sockets.clear();
}

void machineSearch_t::join() {
  if (thread.joinable()) thread.join();
}

// Waits for an earlier run to finish before anything is reset. The stop flag is cleared after that
// join, since clearing it sooner could let a run that was told to stop carry on; a stop requested
// before start() therefore does not reach the new run.
void machineSearch_t::start() {
  join();
  reset();
  stopRequested = false;
  thread = std::thread([this] { run(); });
}

void machineSearch_t::requestStop() { stopRequested = true; }

void machineSearch_t::stop() {
  requestStop();
  join();
}

void machineSearch_t::reset() {
  std::vector<std::unique_ptr<enumMachinesSocket_t>> taken;
  {
    std::lock_guard guard(mutex);
    finished = false;
    searchText.clear();
    results.clear();
    // Swapping the sockets out lets them be destroyed when the function returns, after the lock is
    // released.
    taken.swap(sockets);
  }
}

void machineSearch_t::open(const std::wstring& host) {
  // The connection is started before the lock is taken, so the getters are not held up by it.
  auto socket = std::make_unique<enumMachinesSocket_t>(host, port);
  std::lock_guard guard(mutex);
  sockets.push_back(std::move(socket));
}

void machineSearch_t::run() {
  open(loopbackHostName);
  for (const std::wstring& host : readSearchedServers(listPath, getComputerName())) {
    if (stopRequested) break;
    // Here, where waiting harms nothing: the records' hosts are compared by what their look-ups
    // found, on threads that must not wait for a name server.
    hostLookups().lookUp(host);
    open(host);
  }
  // Also reached after a stop: the waiting is then skipped, but machines that have already arrived
  // still enter the results. finished is set afterwards, so a caller that sees it can read the
  // complete results.
  collectResults(true);
  std::lock_guard guard(mutex);
  finished = true;
  searchText.clear();
}

void machineSearch_t::collectResults(bool wait) {
  if (wait) {
    // The waiting works on copied pointers so that the mutex is free meanwhile and the getters
    // keep answering.
    std::vector<enumMachinesSocket_t*> open;
    {
      std::lock_guard guard(mutex);
      for (const auto& socket : sockets) open.push_back(socket.get());
    }
    // Each server in turn gets its time; a stop ends the waiting.
    for (enumMachinesSocket_t* socket : open) {
      // The time starts at this server's turn, although all connections have been running since
      // they were opened. Three silent servers can take about 15 s together, while one that
      // answered during an earlier wait costs nothing.
      const auto deadline = std::chrono::steady_clock::now() +
                            std::chrono::milliseconds(enumMachinesSocket_t::doneWaitMs);
      while (!stopRequested && !socket->waitDone(stopCheckMs)) {
        if (std::chrono::steady_clock::now() >= deadline) break;
      }
    }
  }
  std::vector<std::unique_ptr<enumMachinesSocket_t>> taken;
  {
    std::lock_guard guard(mutex);
    for (auto it = sockets.begin(); it != sockets.end();) {
      // With wait set, servers that ran out of time are taken too and add whatever they have,
      // usually nothing.
      if (wait || (*it)->isDone()) {
        const std::vector<machineHostIDname_t> machines = (*it)->getMachines();
        results.insert(results.end(), machines.begin(), machines.end());
        taken.push_back(std::move(*it));
        it = sockets.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Closing a connection waits for its thread: outside the lock.
  taken.clear();
  std::lock_guard guard(mutex);
  // The two limits leave a band in which the event keeps its state: 21 open sockets reset it, 15
  // change nothing, and 9 set it again.
  if (sockets.size() > roomGoneAbove) roomEvent.reset();
  if (sockets.size() < roomBelow) roomEvent.set();
}

void machineSearch_t::pickSearchText() {
  std::lock_guard guard(mutex);
  // run() has cleared the text by then, and a late call must not bring a host name back.
  if (finished) return;
  if (sockets.empty()) {
    searchText.clear();
    return;
  }
  // The remainder keeps the index inside the list; the return for an empty list above prevents a
  // division by zero.
  const size_t pick = static_cast<size_t>(qvplatform::randomNext()) % sockets.size();
  searchText = sockets[pick]->getHost();
}

std::vector<machineHostIDname_t> machineSearch_t::getResults() {
  std::lock_guard guard(mutex);
  return results;
}

bool machineSearch_t::isFinished() {
  std::lock_guard guard(mutex);
  return finished;
}

std::wstring machineSearch_t::getSearchText() {
  std::lock_guard guard(mutex);
  return searchText;
}

size_t machineSearch_t::openSocketCount() {
  std::lock_guard guard(mutex);
  return sockets.size();
}

sendMessageSocket_t::sendMessageSocket_t(const std::wstring& host, const std::wstring& text_,
                                         int32_t port)
    : text(text_), clientName(getUserName()) {
  // Comes after the members are set, since the callbacks read the text and the user name.
  connect(host, port);
}

sendMessageSocket_t::~sendMessageSocket_t() { closeAll(); }

// Called once for the greeting and once for the answer, with sent telling the two apart. The first
// call sends the text, and the second marks it delivered without looking at what the answer says.
void sendMessageSocket_t::processMessage() {
  std::unique_lock guard(stateMutex);
  if (sent) {
    result = true;
    doneEvent.set();
    return;
  }
  protocolGreeting_t greeting;
  if (!readGreeting(getReceivedBytes(), getReceivedLength(), greeting)) {
    // result stays false, so wait() returns at once and reports a failure.
    doneEvent.set();
    guard.unlock();
    disconnect();
    return;
  }
  outputStream_t message;
  message << keywordText(protocolKeyword_t::TEXTMESSAGE)
          << textMessage_t(toUpper(getComputerName()), clientName, text);
  // Set before sending, so that an answer arriving quickly is not taken for another greeting. The
  // lock is released first so that sending does not hold up wait().
  sent = true;
  guard.unlock();
  sendStream(message);
}

void sendMessageSocket_t::onConnectFailed() { doneEvent.set(); }

bool sendMessageSocket_t::wait(uint32_t milliseconds) {
  // The outcome of the wait itself is not needed: after a timeout, a failed connection or a wrong
  // greeting, result is still false.
  doneEvent.wait(milliseconds);
  std::lock_guard guard(stateMutex);
  return result;
}

bool sendTextMessage(const std::wstring& host, const std::wstring& text, int32_t port) {
  sendMessageSocket_t socket(host, text, port);
  // The 5 s cover connecting, the greeting and the answer together.
  return socket.wait(5000);
}
