#pragma once
// A text message from one user to the others.

#include <string>

#include "serialisable.h"

class textMessage_t : public serialisableRecord_t<textMessage_t> {
 public:
  textMessage_t() = default;
  textMessage_t(std::wstring computerName, std::wstring senderName, std::wstring text);

  static const serialisableClass_t& runtimeClass();
  void Serialize(archive_t& archive) override;

  std::wstring computerName;  // of the sending computer
  std::wstring senderName;
  std::wstring text;
};
