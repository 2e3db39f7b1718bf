/*
 * Hands a mail to an external program and turns its exit code into an outcome. Each way out of
 * send answers through answerMailOnGuiThread, so the caller hears the result from the event loop
 * and not from inside its own call.
 */
#include "mailAgent.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include "processSpawn.h"
#include "textEncoding.h"

namespace {

constexpr int xdgEmailNoRequiredTool = 3;

// Runs done on the GUI thread, from whichever thread learnt the outcome.
void answerMailOnGuiThread(mailDone_t done, mailOutcome_t outcome) {
  QCoreApplication* application = QCoreApplication::instance();
  // Without an application object there is no event loop to run the answer, so it is dropped.
  if (application == nullptr || !done) return;
  QMetaObject::invokeMethod(
      application, [done = std::move(done), outcome] { done(outcome); }, Qt::QueuedConnection);
}

}  // namespace

std::vector<std::string> xdgEmailAgent_t::argumentsFor(const mailRequest_t& request) {
  return {"--attach",  request.attachment.string(),
          "--subject", qvplatform::utf8FromWide(request.subject),
          "--body",    qvplatform::utf8FromWide(request.body),
          qvplatform::utf8FromWide(request.address)};
}

mailOutcome_t xdgEmailAgent_t::outcomeOfExit(int exitCode) {
  if (exitCode == 0) return {mailResult_t::handedOver, 0};
  if (exitCode == xdgEmailNoRequiredTool) return {mailResult_t::noMailProgram, exitCode};
  return {mailResult_t::failed, exitCode};
}

void xdgEmailAgent_t::send(const mailRequest_t& request, mailDone_t done) {
  // The address is passed as a bare last argument, where "-x" would be read as an option.
  if (request.address.empty() || request.address.front() == L'-') {
    answerMailOnGuiThread(std::move(done), {mailResult_t::badAddress, 0});
    return;
  }
  // The reaper thread learns the exit code; the answer goes back to the GUI thread.
  const pid_t pid = qvplatform::spawnProgram(
      program, argumentsFor(request), true, std::string(),
      [done](int code) { answerMailOnGuiThread(done, outcomeOfExit(code)); });
  // A negative pid means nothing was started. The exit callback holds its own copy of done, so
  // this one may be moved.
  if (pid < 0) answerMailOnGuiThread(std::move(done), {mailResult_t::agentMissing, 0});
}
