#pragma once
// How many client connections the link server holds from each address and in all, and how
// many of them have not yet asked to connect to a printer: an outside party that opens
// connections and sends nothing never locks the other clients out.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class connectionLimits_t {
 public:
  static constexpr int32_t maxPerAddress = 16;
  static constexpr int32_t maxWaitingPerAddress = 4;
  static constexpr int32_t maxConnections = 128;
  // Of the total, places only this computer's clients take: other computers together never
  // lock them out.
  static constexpr int32_t keptForThisComputer = 16;

  // Held by a connection for its life: it counts against its address until destroyed.
  class ticket_t {
   public:
    ~ticket_t();
    ticket_t(const ticket_t&) = delete;
    ticket_t& operator=(const ticket_t&) = delete;
    // The connection is attached to a printer: it waits no more.
    void markAttached();

   private:
    friend class connectionLimits_t;
    ticket_t(std::shared_ptr<connectionLimits_t> limits, std::string address);
    std::shared_ptr<connectionLimits_t> limits;
    std::string address;
    bool attached = false;
  };

  // A ticket for a new connection from the address (dotted); none when a limit is reached.
  // This computer's clients (its status programs, all from one address) are held only to
  // the total.
  static std::unique_ptr<ticket_t> admit(const std::shared_ptr<connectionLimits_t>& limits,
                                         const std::string& address, bool thisComputer = false);
  int32_t connectionCount();

 private:
  struct counts_t {
    int32_t all = 0;
    int32_t waiting = 0;
  };
  std::mutex mutex;
  std::map<std::string, counts_t> byAddress;
  int32_t total = 0;
};
