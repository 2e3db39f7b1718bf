#include <array>
#include <cstring>

#include "errorHistory.h"
#include "fileInfo.h"
#include "fileSendParams.h"
#include "machineHostIDname.h"
#include "qvmHostModelInfo.h"
#include "serialisable.h"
#include "textMessage.h"

const serialisableClass_t* findSerialisableClass(std::string_view name) {
  // Listed here, not registered from each record's file, so that a static link keeps
  // every record class that a received message may name.
  static const std::array<const serialisableClass_t*, 6> classes = {
      &fileSendParams_t::runtimeClass(), &fileInfo_t::runtimeClass(),
      &errorHistory_t::runtimeClass(),   &machineHostIDname_t::runtimeClass(),
      &textMessage_t::runtimeClass(),    &qvmHostModelInfo_t::runtimeClass(),
  };
  for (const serialisableClass_t* cls : classes) {
    if (name == cls->name) return cls;
  }
  return nullptr;
}
