#pragma once
// Mail with an attached file handed to the user's mail program; the outcome comes back
// later on the GUI thread, never by blocking it.

#include <QObject>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct mailRequest_t {
  std::wstring address;
  std::wstring subject;
  std::wstring body;
  std::filesystem::path attachment;
};

enum class mailResult_t {
  handedOver,     // the mail program has the mail; the user sends it from there
  cancelled,      // the user dropped the mail
  agentMissing,   // the program that hands mail over is not installed
  noMailProgram,  // it found no mail program to hand the mail to
  badAddress,     // the address would be taken for an option
  failed,
};

struct mailOutcome_t {
  mailResult_t result = mailResult_t::failed;
  int exitCode = 0;
};

using mailDone_t = std::function<void(const mailOutcome_t&)>;

class mailAgent_t {
 public:
  virtual ~mailAgent_t() = default;
  // Returns at once; done runs later on the GUI thread.
  virtual void send(const mailRequest_t& request, mailDone_t done) = 0;
};

// xdg-email with an argument vector: --attach, --subject, --body, then the address.
class xdgEmailAgent_t : public mailAgent_t {
 public:
  explicit xdgEmailAgent_t(std::string program = "xdg-email") : program(std::move(program)) {}
  void send(const mailRequest_t& request, mailDone_t done) override;

  static std::vector<std::string> argumentsFor(const mailRequest_t& request);
  // 0 handed over, 3 no mail program, anything else failed.
  static mailOutcome_t outcomeOfExit(int exitCode);

 private:
  std::string program;
};
