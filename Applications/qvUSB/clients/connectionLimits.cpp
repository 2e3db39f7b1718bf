/*
 * Keeps counts per address and in total under one mutex, and gives each admitted connection a
 * ticket whose destruction returns its places. A connection counts as waiting until markAttached,
 * so the waiting count falls exactly once per ticket, there or in the destructor. Each ticket
 * shares ownership of the counters, so they exist for as long as it does.
 */
#include "connectionLimits.h"

#include <utility>

std::unique_ptr<connectionLimits_t::ticket_t> connectionLimits_t::admit(
    const std::shared_ptr<connectionLimits_t>& limits, const std::string& address, bool thisComputer) {
  {
    std::lock_guard<std::mutex> guard(limits->mutex);
    counts_t& counts = limits->byAddress[address];
    // Other computers are refused once 128 - 16 = 112 connections are held, this computer's
    // clients at 128.
    const int32_t total = thisComputer ? maxConnections : maxConnections - keptForThisComputer;
    if (limits->total >= total ||
        (!thisComputer && (counts.all >= maxPerAddress || counts.waiting >= maxWaitingPerAddress))) {
      // The lookup above created an entry for a new address; kept after a refusal, it would stay
      // in the map.
      if (counts.all == 0) limits->byAddress.erase(address);
      return nullptr;
    }
    ++counts.all;
    ++counts.waiting;
    ++limits->total;
  }
  return std::unique_ptr<ticket_t>(new ticket_t(limits, address));
}

int32_t connectionLimits_t::connectionCount() {
  std::lock_guard<std::mutex> guard(mutex);
  return total;
}

connectionLimits_t::ticket_t::ticket_t(std::shared_ptr<connectionLimits_t> limits, std::string address)
    : limits(std::move(limits)), address(std::move(address)) {}

void connectionLimits_t::ticket_t::markAttached() {
  std::lock_guard<std::mutex> guard(limits->mutex);
  if (attached) return;
  attached = true;
  --limits->byAddress[address].waiting;
}

connectionLimits_t::ticket_t::~ticket_t() {
  std::lock_guard<std::mutex> guard(limits->mutex);
  counts_t& counts = limits->byAddress[address];
  if (!attached) --counts.waiting;
  --limits->total;
  if (--counts.all == 0) limits->byAddress.erase(address);
}
