#pragma once
// A mail agent for the control program's tests: every mail recorded with the bytes of its
// attachment as they were when it was handed over, answered later with the scripted outcome.

#include <QCoreApplication>
#include <QMetaObject>
#include <fstream>
#include <iterator>
#include <vector>

#include "mailAgent.h"

namespace controltest {

class recordingMailAgent_t : public mailAgent_t {
 public:
  void send(const mailRequest_t& request, mailDone_t done) override {
    std::ifstream in(request.attachment, std::ios::binary);
    attachments.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    requests.push_back(request);
    const mailOutcome_t answer = outcome;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done, answer] { done(answer); }, Qt::QueuedConnection);
  }

  mailOutcome_t outcome{mailResult_t::handedOver, 0};
  std::vector<mailRequest_t> requests;
  std::vector<std::string> attachments;
};

}  // namespace controltest
