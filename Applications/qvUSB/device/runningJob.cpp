/*
 * Ends or shortens the current send, reports its progress to clients, and stores the name of the
 * last source model as one UTF-8 line.
 */
#include "runningJob.h"

#include "fileUtilities.h"
#include "textEncoding.h"

bool runningJob_t::end() {
  const bool had = running != nullptr;
  running.reset();
  return had;
}

void runningJob_t::buildPartly() {
  if (running) running->partialBuild = 1;
}

fileInfo_t runningJob_t::fileInfo() const {
  // A sender that has finished has released its stream, so it gives an empty record even before
  // end() is called.
  if (!running || !running->isOpen()) return fileInfo_t();
  return fileInfo_t(static_cast<uint32_t>(running->getReadPosition()), static_cast<uint32_t>(running->getFileSize()),
                    running->lastLayer, static_cast<uint32_t>(running->getCurrentLayer()),
                    running->getMotionSeconds());
}

void runningJob_t::writeBuiltModel(const std::wstring& settingsFolder, const std::wstring& sourceModelFile) {
  longname_ofstream out(settingsFolder + L"/BuiltModel.txt",
                        std::ios_base::out | std::ios_base::trunc | std::ios_base::binary);
  out << qvplatform::utf8FromWide(sourceModelFile) << "\r\n";
}

std::wstring runningJob_t::readBuiltModel(const std::wstring& settingsFolder) {
  longname_ifstream in(settingsFolder + L"/BuiltModel.txt", std::ios_base::in | std::ios_base::binary);
  std::string line;
  std::getline(in, line);
  // The line was written in binary with CR LF and getline removes only the LF. A missing file
  // leaves the line empty.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return qvplatform::wideFromUtf8(line);
}
