/*
 * Checks the log file writer: the bytes it produces, its use as the application-wide log, its
 * behaviour when the file cannot be opened, and its locking. The tests write through the logger
 * and then read the file back, in part while the logger still holds it open. Scratch folders keep
 * the files apart from a real log.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qvViewLogger.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "testFiles.h"

namespace {

TEST(viewLogger, linesAreAnsiWithCrLfAndAppended) {
  const std::filesystem::path path = qvtest::makeScratchDir("log") / "QVView.log";
  {
    // The temporary stream closes here, so the earlier line is on disk before the logger opens the
    // file and has to append to it.
    std::ofstream(path, std::ios::binary) << "earlier\r\n";
    qvViewLogger_t logger(qvtest::widePath(path));
    ASSERT_TRUE(logger.isOpen());
    // The micro sign must arrive as the single byte b5; UTF-8 would give the two bytes c2 b5.
    logger.writeLine(L"Layer 12: 5 \u00b5m");
    // Written and flushed at once: readable while the logger is still open.
    EXPECT_EQ(qvtest::fileContents(path), "earlier\r\nLayer 12: 5 \xb5m\r\n");
  }
  qvViewLogger_t again(qvtest::widePath(path));
  // An empty text still produces a line end.
  again.writeLine(L"");
  EXPECT_EQ(qvtest::fileContents(path), "earlier\r\nLayer 12: 5 \xb5m\r\n\r\n");
}

TEST(viewLogger, installedAsTheApplicationLogItTakesTheBuildsLines) {
  const std::filesystem::path path = qvtest::makeScratchDir("log") / "QVView.log";
  qvViewLogger_t logger(qvtest::widePath(path));
  setApplicationLogger(&logger);
  writeApplicationLogLine(L"Slicing layer 3");
  // The application log keeps a pointer to this local object, so it has to be withdrawn before the
  // logger goes out of scope. The next line then has nowhere to go and must not reach the file.
  setApplicationLogger(nullptr);
  writeApplicationLogLine(L"after the log closed");
  EXPECT_EQ(qvtest::fileContents(path), "Slicing layer 3\r\n");
}

TEST(viewLogger, fileThatCannotBeOpenedLeavesTheLoggerSilent) {
  const std::filesystem::path path = qvtest::makeScratchDir("log") / "missing" / "QVView.log";
  qvViewLogger_t logger(qvtest::widePath(path));
  EXPECT_FALSE(logger.isOpen());
  // Writing and flushing without an open file must do nothing, so callers need not ask isOpen()
  // first.
  logger.writeLine(L"lost");
  logger.flush();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(viewLogger, fourThreadsLeaveWholeLinesOnly) {
  const std::filesystem::path path = qvtest::makeScratchDir("log") / "QVView.log";
  constexpr int threads = 4;
  constexpr int linesEach = 2000;
  {
    qvViewLogger_t logger(qvtest::widePath(path));
    AAlogger_t& log = logger;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
      writers.emplace_back([&log, t] {
        // Long lines, so that an unlocked writer would be caught between its parts.
        const std::wstring body(200, static_cast<wchar_t>(L'a' + t));
        for (int i = 0; i < linesEach; ++i) log.writeLine(body + L" " + std::to_wstring(i));
      });
    // The threads hold a reference to the logger, so they are joined before the block ends and
    // destroys it.
    for (std::thread& writer : writers) writer.join();
  }
  std::istringstream text(qvtest::fileContents(path));
  std::string line;
  // Holds the number expected next from each thread. Lines of different threads may alternate in
  // any order, but those of one thread must keep theirs.
  std::vector<int> next(threads, 0);
  int count = 0;
  while (std::getline(text, line, '\n')) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r') << "line " << count;
    line.pop_back();
    const int t = line[0] - 'a';
    // Checked before t is used as an index into next.
    ASSERT_TRUE(t >= 0 && t < threads) << line;
    ASSERT_EQ(line, std::string(200, line[0]) + " " + std::to_string(next[t])) << "line " << count;
    ++next[t];
    ++count;
  }
  // The loop would accept a file that ends early; the total of 4 * 2000 = 8000 lines would not.
  EXPECT_EQ(count, threads * linesEach);
}

}  // namespace
