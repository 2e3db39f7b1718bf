/*
 * Carries three strings to and from an archive in Serialize, while runtimeClass pairs the class
 * name and schema 1 with a factory for an empty message.
 */
#include "textMessage.h"

#include <utility>

#include "archive.h"

textMessage_t::textMessage_t(std::wstring computerName_, std::wstring senderName_,
                             std::wstring text_)
    : computerName(std::move(computerName_)),
      senderName(std::move(senderName_)),
      text(std::move(text_)) {}

const serialisableClass_t& textMessage_t::runtimeClass() {
  static const serialisableClass_t cls{
      "textMessage_t", 1, [] { return std::unique_ptr<serialisable_t>(new textMessage_t); }};
  return cls;
}

void textMessage_t::Serialize(archive_t& archive) {
  if (archive.isStoring()) {
    archive << computerName << senderName << text;
  } else if (archive.checkSchema(1)) {
    // Must follow the order of writing: no field names are stored, so a different order would mix
    // up the strings.
    computerName = readWstring(archive);
    senderName = readWstring(archive);
    text = readWstring(archive);
  }
}
