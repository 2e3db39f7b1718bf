/*
 * Routes a window message to one handler: a binding for its code is tried first, then one for the
 * whole message, then the default, and the first found ends the search.
 */
#include "messageMap.h"

void messageMap_t::bind(uint32_t message, handler_t handler) {
  byMessage[message] = std::move(handler);
}

void messageMap_t::bindCode(uint32_t message, uint16_t code, handler_t handler) {
  byCode[{message, code}] = std::move(handler);
}

void messageMap_t::bindDefault(handler_t handler) { fallback = std::move(handler); }

bool messageMap_t::dispatch(const qvplatform::windowMessage_t& m) const {
  if (!byCode.empty()) {
    // The mask drops the high bits, so wParam 0x00028000 looks up code 0x8000.
    const auto code = static_cast<uint16_t>(m.wParam & 0xFFFF);
    if (const auto it = byCode.find({m.message, code}); it != byCode.end()) {
      it->second(m.wParam, m.lParam);
      return true;
    }
  }
  if (const auto it = byMessage.find(m.message); it != byMessage.end()) {
    it->second(m.wParam, m.lParam);
    return true;
  }
  if (fallback) {
    fallback(m.wParam, m.lParam);
    return true;
  }
  return false;
}
