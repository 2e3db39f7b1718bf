#pragma once
// The printer search a dialog runs while it is open: the link servers' search, or a stand-in
// a test scripts.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "linkServerEndpoint.h"
#include "machineHostIDname.h"
#include "machineSearch.h"

class machineFinder_t {
 public:
  virtual ~machineFinder_t() = default;
  // Starts afresh: the results so far are dropped.
  virtual void start() = 0;
  // Returns at once; the search ends without waiting for any server.
  virtual void requestStop() = 0;
  // Waits for the search's thread, which a stop request ends at once.
  virtual void stop() = 0;
  virtual void collectResults(bool wait) = 0;
  // Read under the search's lock.
  virtual std::vector<machineHostIDname_t> getResults() = 0;
  virtual bool isFinished() = 0;
  // The host being searched now; empty when none.
  virtual std::wstring getSearchText() = 0;
};

// The link servers of the server list and of this computer.
class liveMachineFinder_t final : public machineFinder_t {
 public:
  explicit liveMachineFinder_t(std::wstring listPath = std::wstring(),
                               int32_t port = linkServerEndpoint().port)
      : search(std::move(listPath), port) {}

  void start() override { search.start(); }
  void requestStop() override { search.requestStop(); }
  void stop() override { search.stop(); }
  void collectResults(bool wait) override { search.collectResults(wait); }
  std::vector<machineHostIDname_t> getResults() override { return search.getResults(); }
  bool isFinished() override { return search.isFinished(); }
  std::wstring getSearchText() override {
    search.pickSearchText();
    return search.getSearchText();
  }

 private:
  machineSearch_t search;
};
