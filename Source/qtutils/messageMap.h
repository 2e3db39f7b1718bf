#pragma once
// Handlers bound to window messages by number, and to the device notification's codes.

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "messageTarget.h"

class messageMap_t {
 public:
  using handler_t = std::function<void(uintptr_t wParam, intptr_t lParam)>;

  // A later binding of the same number replaces the earlier one.
  void bind(uint32_t message, handler_t handler);
  // For a message that carries a code in the low 16 bits of wParam (the device notification
  // 1246): the handler of that code runs before one bound to the message as a whole.
  void bindCode(uint32_t message, uint16_t code, handler_t handler);
  // Runs for every message no handler took.
  void bindDefault(handler_t handler);

  // False when no handler took the message.
  bool dispatch(const qvplatform::windowMessage_t& message) const;

 private:
  std::map<uint32_t, handler_t> byMessage;
  std::map<std::pair<uint32_t, uint16_t>, handler_t> byCode;
  handler_t fallback;
};
