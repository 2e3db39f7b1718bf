#pragma once
// Machine messages over a TCP connection: each message goes out as one 64-byte block, and
// each 64 bytes that come back are one reply. The connect runs in the background.

#include <cstdint>
#include <string>
#include <vector>

#include "commTransport.h"

class tcpTransport_t : public commTransport_t {
 public:
  tcpTransport_t() = default;
  ~tcpTransport_t() override;
  tcpTransport_t(const tcpTransport_t&) = delete;
  tcpTransport_t& operator=(const tcpTransport_t&) = delete;

  // Starts connecting to host:port and returns at once; false when the host cannot be
  // resolved or no socket can be made. Any earlier connection is closed first.
  bool open(const std::wstring& host, int32_t port);
  // Waits up to the time for the connect to complete; true once connected.
  bool waitConnected(uint32_t milliseconds);
  void close();

  // Connected and not ended.
  bool isConnected();
  // The connect failed, or the peer closed the connection, or a read or write failed.
  bool hasEnded() const { return ended_; }

  // False while not connected, and when the write fails (the connection then ends).
  bool writeMessage(const machineMessageBlock_t& block) override;
  // Gathers bytes until a whole 64-byte reply is in; false when none is whole in time, or
  // when the wake descriptor became readable first (what it holds is read away).
  bool readReply(std::vector<uint8_t>& reply, uint32_t milliseconds) override;
  // A descriptor (an eventfd) that ends a wait for a reply early; -1 for none. Not owned.
  void setWakeHandle(int handle) { wakeHandle_ = handle; }

 private:
  enum class state_t { closed, connecting, connected };
  // Finishes a connect in progress when the socket says it is done.
  void checkConnect(int waitMilliseconds);
  void end();

  int handle_ = -1;
  state_t state_ = state_t::closed;
  bool ended_ = false;
  int wakeHandle_ = -1;
  std::vector<uint8_t> gathered_;
};
