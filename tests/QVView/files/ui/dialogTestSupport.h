#pragma once
// A worker the tests drive by hand, a JPEG preview picture and event-loop waits for the
// tests of the file dialogs.

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QImage>
#include <QPainter>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <functional>

#include "fileThread.h"
#include "resourceLibrary.h"

namespace qvtest {

// The view's resources (dialog templates, strings), loaded once from the program folder.
inline const resourceLibrary_t& viewResources() {
  static const resourceLibrary_t resources(resourceLibrary_t::inProgramFolder(L"libviewRes.so"));
  return resources;
}

// Runs the event loop until the condition holds or ten seconds pass.
inline bool processUntil(const std::function<bool()>& condition) {
  QDeadlineTimer deadline(10000);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// A file object that reads and writes nothing; the worker sets its progress and preview.
class scriptedFile_t : public qvFile {
 public:
  using qvFile::qvFile;
  qvModelsContainer read(std::istream&, uint64_t) override { return {}; }
  void write(std::ostream&, const qvModelsContainer&, int, const imageBuffer_t&) override {}
};

// Holds a file object from its start until the test finishes it with a message; polls the
// abort event every 10 ms meanwhile.
class scriptedWorker_t : public fileThread_t {
 public:
  explicit scriptedWorker_t(qvplatform::messageTarget_t* owner) : fileThread_t(nullptr, owner) {}
  ~scriptedWorker_t() override {
    finish(fileDoneMessage);
    wait();
  }

  // Called by the test once hasFile() holds.
  void setProgress(uint32_t total, int32_t percent) {
    qvplatform::scopedLock_t guard(lock());
    file->setProgressTotal(total);
    file->setProgress(percent);
  }
  void setPreview(const imageBuffer_t& preview) {
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size_t(preview.size)]);
    std::memcpy(bytes.get(), preview.bytes.get(), size_t(preview.size));
    qvplatform::scopedLock_t guard(lock());
    file->setPreview(std::move(bytes), preview.size, preview.type);
  }
  void finish(fileMessage_t message, const std::wstring& error = {}) {
    errorToSet = error;
    outcome = message;
  }

 protected:
  void run() override {
    {
      qvplatform::scopedLock_t guard(lock());
      file = replaceFile(std::make_unique<scriptedFile_t>(lock()));
    }
    try {
      while (outcome.load() == 0) {
        file->checkAbort();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (outcome == fileErrorMessage) setErrorText(errorToSet);
      post(fileMessage_t(outcome.load()), 0);
    } catch (const fileIOaborted_ex&) {
      post(fileAbortedMessage, 0);
    }
  }

 private:
  qvFile* file = nullptr;
  std::atomic<uint32_t> outcome{0};
  std::wstring errorToSet;
};

// A JPEG of a picture drawn here: a sky, a ground and an orange block.
inline imageBuffer_t drawnJpegPreview(int side = 192) {
  QImage image(side, side, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.fillRect(0, 0, side, side * 2 / 3, QColor(110, 160, 220));
  painter.fillRect(0, side * 2 / 3, side, side - side * 2 / 3, QColor(90, 140, 80));
  painter.fillRect(side / 4, side / 3, side / 2, side / 2, QColor(240, 140, 40));
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG", 90);
  imageBuffer_t preview;
  preview.assign(reinterpret_cast<const uint8_t*>(bytes.constData()), int32_t(bytes.size()), L"JPG");
  return preview;
}

}  // namespace qvtest
