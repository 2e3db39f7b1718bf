#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "programProcess.h"
#include "testEnvironment.h"
#include "testFiles.h"
#include "testPorts.h"
#include "waitUntil.h"
#include "workbenchX11.h"

extern char** environ;

using namespace qvtest;
namespace fs = std::filesystem;

namespace {

// The system as a user gets it: installed into a prefix (`cmake --install`) and unpacked from
// its Debian package (`cpack -G DEB`, `dpkg-deb -x`). Both trees are made once for all tests.
struct tree_t {
  std::string name;
  fs::path prefix;      // holds bin/, lib/, share/
  fs::path etc;         // the tree's /etc
  fs::path programs() const { return prefix / QV_INSTALL_PROGRAM_DIR; }
};

std::map<std::string, std::string> testEnvironment() {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const size_t equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  return variables;
}

fs::path onPath(const std::string& name) {
  std::stringstream path(testEnvironment()["PATH"]);
  for (std::string folder; std::getline(path, folder, ':');)
    if (!folder.empty() && access((fs::path(folder) / name).c_str(), X_OK) == 0) return fs::path(folder) / name;
  return {};
}

struct commandResult_t {
  int exitCode = -1;
  std::string output;
};

// A tool of the build machine, run to its end with the test's environment.
commandResult_t runTool(const fs::path& program, const std::vector<std::string>& arguments,
                        const fs::path& folder = {}, int milliseconds = 300000) {
  static int runs = 0;
  const fs::path output = makeScratchDir("tool-" + std::to_string(++runs)) / "output.txt";
  programProcess_t process;
  commandResult_t result;
  if (!process.startApart(program, arguments, testEnvironment(), output, folder)) return result;
  result.exitCode = process.waitForExit(milliseconds);
  result.output = fileContents(output);
  return result;
}

// The value of a key of a desktop or thumbnailer entry ("" when missing).
std::string entryValue(const fs::path& file, const std::string& key) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return {};
}

// Every file and link of the tree below the folder, as paths relative to it.
std::set<std::string> filesBelow(const fs::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (!entry.is_directory() || entry.is_symlink()) files.insert(fs::relative(entry.path(), folder).string());
  return files;
}

bool isElf(const fs::path& file) { return fileContents(file).rfind("\x7f" "ELF", 0) == 0; }

class installedSystem_t : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    const fs::path root = makeScratchDir("installed system");
    const fs::path build = QV_BUILD_FOLDER;

    prefixTree = {"install prefix", root / "prefix", root / "prefix" / "etc"};
    const commandResult_t install = runTool(QV_CMAKE_COMMAND, {"--install", build.string(), "--prefix",
                                                               prefixTree.prefix.string()});
    ASSERT_EQ(install.exitCode, 0) << install.output;
    installOutput = install.output;

    const fs::path packaging = makeScratchDir("packaging");
    const commandResult_t packed = runTool(QV_CPACK_COMMAND, {"-G", "DEB", "-B", packaging.string(), "--config",
                                                              (build / "CPackConfig.cmake").string()}, packaging);
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    for (const auto& entry : fs::directory_iterator(packaging))
      if (entry.path().extension() == ".deb") package = entry.path();
    ASSERT_FALSE(package.empty()) << packed.output;
    const fs::path unpacked = root / "package";
    const commandResult_t extracted = runTool(onPath("dpkg-deb"), {"-x", package.string(), unpacked.string()});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
    packageTree = {"Debian package", unpacked / "usr", unpacked / "etc"};
  }

  static std::vector<tree_t> trees() { return {prefixTree, packageTree}; }

  // Nothing of the build or of the test's environment but its own folders and the display: an
  // installed program that still needed the build would not find it from here.
  std::map<std::string, std::string> apart(const fs::path& extraPath = {}) {
    std::map<std::string, std::string> mine = testEnvironment();
    std::map<std::string, std::string> variables;
    for (const char* kept : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "XDG_RUNTIME_DIR", "XDG_CONFIG_DIRS", "QV_REGISTRY_DIR", "TMPDIR", "DISPLAY", "XAUTHORITY"})
      if (mine.count(kept) != 0) variables[kept] = mine[kept];
    variables["PATH"] = (extraPath.empty() ? "" : extraPath.string() + ":") + "/usr/bin:/bin";
    variables["QV_LINK_SERVER_PORT"] = std::to_string(linkServerPort);
    return variables;
  }

  // The processes that run a program of the tree, by pid, with their programs' names.
  static std::map<pid_t, std::string> programsRunningFrom(const tree_t& tree) {
    const std::string folder = fs::canonical(tree.programs()).string() + "/";
    std::map<pid_t, std::string> running;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code gone;
      const fs::path program = fs::read_symlink(entry.path() / "exe", gone);
      if (!gone && program.string().rfind(folder, 0) == 0) running[pid_t(std::stol(name))] = program.filename();
    }
    return running;
  }
  static bool runsFrom(const tree_t& tree, const std::string& program) {
    for (const auto& [pid, name] : programsRunningFrom(tree))
      if (name == program) return true;
    return false;
  }

  // What still runs from the tree (the link server a program started, say), ended by its pid.
  static void stopProgramsOf(const tree_t& tree) {
    std::vector<pid_t> running;
    const auto look = [&] {
      running.clear();
      for (const auto& [pid, name] : programsRunningFrom(tree)) running.push_back(pid);
      return running.empty();
    };
    if (look()) return;
    for (const pid_t pid : running) kill(pid, SIGTERM);
    if (waitUntil(look, 10000)) return;
    for (const pid_t pid : running) kill(pid, SIGKILL);
    waitUntil(look, 10000);
  }

  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) GTEST_SKIP() << "needs the X server of the test run";
    ASSERT_TRUE(x11.open());
    ASSERT_FALSE(package.empty()) << "the trees were not made";
  }
  void TearDown() override {
    for (const tree_t& tree : trees()) stopProgramsOf(tree);
  }

  static tree_t prefixTree;
  static tree_t packageTree;
  static fs::path package;
  static std::string installOutput;

  int linkServerPort = unusedTestPort();
  fs::path output = makeScratchDir("output");
  workbenchX11_t x11;
};

tree_t installedSystem_t::prefixTree;
tree_t installedSystem_t::packageTree;
fs::path installedSystem_t::package;
std::string installedSystem_t::installOutput;

TEST_F(installedSystem_t, everyProgramShowsItsWindowFromEachTree) {
  const struct {
    std::string program;
    std::string title;  // the beginning of the main window's title
    bool icon;
  } programs[] = {{"QVView", "Untitled - QVview", false},
                  {"QVstatus", "QV900 Status", true},
                  {"QVMove", "QVmove", true},
                  {"qvmNetworkOptions", "Network Options", true}};
  for (const tree_t& tree : trees()) {
    for (const auto& each : programs) {
      SCOPED_TRACE(tree.name + ": " + each.program);
      const fs::path log = output / (tree.name + " " + each.program + ".out");
      programProcess_t process;
      ASSERT_TRUE(process.startApart(tree.prefix / "bin" / each.program, {}, apart(), log, output));
      // The main window with its final title (the control program first shows another while
      // it builds its controls), or the end. A box that names a missing library is a window of
      // its own, and the main window then never comes.
      Window window = 0;
      waitUntil([&] {
        window = x11.findStartingWith(each.title, process.pid());
        return (window != 0 && x11.onScreen(window).width > 0) || !process.isRunning();
      }, 60000);
      const std::vector<std::string> shown = x11.shownTitles(process.pid());
      ASSERT_EQ(shown.size(), 1u) << x11.titles() << "\n" << readTextFile(log);
      ASSERT_EQ(shown[0].rfind(each.title, 0), 0u) << shown[0];
      ASSERT_NE(window, 0u);
      // The icon may come a moment after the window is mapped.
      if (each.icon) EXPECT_TRUE(waitUntil([&] { return x11.hasIcon(window); }, 10000));
      else EXPECT_FALSE(x11.hasIcon(window));
      // The workbench and the control program start the link server: the tree's own.
      if (each.program == "QVView" || each.program == "QVMove") {
        EXPECT_TRUE(waitUntil([&] { return runsFrom(tree, "qvUSB"); }, 30000));
      }
      EXPECT_EQ(readTextFile(log).find("Cannot find"), std::string::npos) << readTextFile(log);
      EXPECT_TRUE(process.stop());
      stopProgramsOf(tree);
    }
  }
}

TEST_F(installedSystem_t, helpOpensTheInstalledManualWithTheDesktopsOpener) {
  // The desktop's opener, first on the path: it notes what it was asked to open.
  const fs::path opener = makeScratchDir("opener");
  const fs::path asked = opener / "asked.txt";
  std::ofstream(opener / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << asked.string() << "'\n";
  fs::permissions(opener / "xdg-open", fs::perms::owner_all);
  for (const tree_t& tree : trees()) {
    SCOPED_TRACE(tree.name);
    fs::remove(asked);
    programProcess_t workbench;
    const fs::path log = output / (tree.name + " help.out");
    ASSERT_TRUE(workbench.startApart(tree.prefix / "bin" / "QVView", {}, apart(opener), log, output));
    Window window = 0;
    ASSERT_TRUE(waitUntil([&] {
      return (window = x11.find("Untitled - QVview", workbench.pid())) != 0 && x11.onScreen(window).width > 0;
    }, 60000))
        << x11.titles() << "\n" << readTextFile(log);
    x11.raise(window);
    EXPECT_TRUE(waitUntil([&] {
      if (fs::exists(asked)) return true;
      x11.key(window, XK_F1);
      return waitUntil([&] { return fs::exists(asked); }, 1000);
    }, 30000)) << readTextFile(log);
    const fs::path manual = tree.programs() / "QVview.pdf";
    // F1 may have gone twice while the opener was starting: every request names the manual.
    std::istringstream requests(fileContents(asked));
    for (std::string request; std::getline(requests, request);) EXPECT_EQ(request, fs::canonical(manual).string());
    EXPECT_EQ(fileContents(manual).rfind("%PDF-", 0), 0u);
    // No box follows an open that worked.
    EXPECT_EQ(x11.shownTitles(workbench.pid()), std::vector<std::string>{"Untitled - QVview"});
    EXPECT_TRUE(workbench.stop());
    stopProgramsOf(tree);
  }
}

TEST_F(installedSystem_t, theThumbnailerEntryMakesAJobsThumbnailFromEachTree) {
  const fs::path job = makeScratchDir("jobs") / "cube_10mm.qvm";
  fs::copy_file(dataFile("cube_10mm.qvm"), job);
  for (const tree_t& tree : trees()) {
    SCOPED_TRACE(tree.name);
    const fs::path entry = tree.prefix / "share" / "thumbnailers" / "ThumbQVM.thumbnailer";
    EXPECT_TRUE(fs::exists(tree.prefix / "bin" / entryValue(entry, "TryExec")));
    const fs::path thumbnail = output / (tree.name + ".png");
    // The Exec line as a thumbnailing desktop fills it in; its program is found on the path.
    std::vector<std::string> words;
    std::stringstream exec(entryValue(entry, "Exec"));
    for (std::string word; exec >> word;)
      words.push_back(word == "%s" ? "128" : word == "%i" ? job.string() : word == "%o" ? thumbnail.string() : word);
    ASSERT_FALSE(words.empty());
    programProcess_t thumbnailer;
    const fs::path log = output / (tree.name + " thumbnailer.out");
    ASSERT_TRUE(thumbnailer.startApart(tree.prefix / "bin" / words[0], {words.begin() + 1, words.end()},
                                       apart(tree.prefix / "bin"), log, output));
    EXPECT_EQ(thumbnailer.waitForExit(60000), 0) << readTextFile(log);
    // A PNG of 128 x 128: the signature, then the header chunk with width and height.
    const std::string picture = fileContents(thumbnail);
    ASSERT_GT(picture.size(), 24u);
    EXPECT_EQ(picture.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(picture.substr(12, 12), std::string("IHDR\0\0\0\x80\0\0\0\x80", 12));
    EXPECT_EQ(entryValue(entry, "MimeType"), "application/x-qvm-job;");
  }
}

TEST_F(installedSystem_t, desktopEntriesAreValidAndNameTheTreesProgramsAndIcons) {
  const fs::path validator = onPath("desktop-file-validate");
  ASSERT_FALSE(validator.empty()) << "scripts/setup installs desktop-file-utils";
  for (const tree_t& tree : trees()) {
    SCOPED_TRACE(tree.name);
    std::vector<fs::path> entries{tree.etc / "xdg" / "autostart" / "qvUSB.desktop"};
    for (const auto& entry : fs::directory_iterator(tree.prefix / "share" / "applications")) entries.push_back(entry);
    EXPECT_EQ(entries.size(), 5u);
    std::set<std::string> started;
    for (const fs::path& entry : entries) {
      SCOPED_TRACE(entry.string());
      const commandResult_t validated = runTool(validator, {entry.string()});
      EXPECT_EQ(validated.exitCode, 0) << validated.output;
      EXPECT_EQ(validated.output, "");
      const std::string program = entryValue(entry, "Exec").substr(0, entryValue(entry, "Exec").find(' '));
      started.insert(program);
      // The command on the path is the program in the program folder, where its libraries lie.
      EXPECT_EQ(fs::canonical(tree.prefix / "bin" / program), fs::canonical(tree.programs() / program));
      // The session skips an entry at log-on once its package has taken the program away.
      if (entry.parent_path().filename() == "autostart") {
        EXPECT_EQ(entryValue(entry, "TryExec"), program);
      }
      const std::string icon = entryValue(entry, "Icon");
      if (!icon.empty()) {
        EXPECT_TRUE(fs::exists(tree.prefix / "share/icons/hicolor/32x32/apps" / (icon + ".png")));
      }
    }
    EXPECT_EQ(started, (std::set<std::string>{"QVView", "QVstatus", "QVMove", "qvmNetworkOptions", "qvUSB"}));
    EXPECT_EQ(entryValue(tree.prefix / "share/applications/QVView.desktop", "MimeType"), "application/x-qvm-job;");
    EXPECT_NE(fileContents(tree.prefix / "share/mime/packages/qvm-job.xml").find("type=\"application/x-qvm-job\""),
              std::string::npos);
    EXPECT_TRUE(fs::exists(tree.prefix / "lib/udev/rules.d/60-qv900-printers.rules"));
  }
}

TEST_F(installedSystem_t, theLinkServersOwnAutostartEntryIsValidAndNamesItsProgram) {
  const fs::path validator = onPath("desktop-file-validate");
  ASSERT_FALSE(validator.empty()) << "scripts/setup installs desktop-file-utils";
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  ASSERT_NE(configHome, nullptr);
  const fs::path entry = fs::path(configHome) / "autostart" / "qvUSB.desktop";
  for (const tree_t& tree : trees()) {
    SCOPED_TRACE(tree.name);
    const fs::path program = fs::canonical(tree.programs() / "qvUSB");
    std::error_code ignored;
    fs::remove(entry, ignored);
    programProcess_t linkServer;
    ASSERT_TRUE(linkServer.startApart(tree.prefix / "bin" / "qvUSB", {}, apart(), output / (tree.name + " qvUSB.out"),
                                      output));
    ASSERT_TRUE(waitUntil([&] { return entryValue(entry, "TryExec") == program.string(); }, 30000))
        << fileContents(entry);
    const commandResult_t validated = runTool(validator, {entry.string()});
    EXPECT_EQ(validated.exitCode, 0) << validated.output;
    EXPECT_EQ(validated.output, "");
    EXPECT_EQ(entryValue(entry, "Exec"), "\"" + program.string() + "\"");
    EXPECT_TRUE(linkServer.stop());
  }
}

TEST_F(installedSystem_t, thePackageHoldsTheInstalledFilesAndNeedsWhatTheyLink) {
  // The same files: the prefix's /etc is the system's /etc in the package.
  std::set<std::string> installed;
  for (const std::string& file : filesBelow(prefixTree.prefix))
    installed.insert(file.rfind("etc/", 0) == 0 ? file : "usr/" + file);
  EXPECT_EQ(filesBelow(packageTree.prefix.parent_path()), installed);

  const commandResult_t fields = runTool(onPath("dpkg-deb"), {"-f", package.string(), "Depends", "Installed-Size"});
  ASSERT_EQ(fields.exitCode, 0) << fields.output;
  for (const char* needed : {"libqt6widgets6", "libqt6openglwidgets6", "libhidapi-hidraw0", "libftdi1-2",
                             "libavahi-client3", "libjpeg62-turbo", "libpng16-16", "libglu1-mesa", "fonts-dejavu-core"})
    EXPECT_NE(fields.output.find(needed), std::string::npos) << needed << " in\n" << fields.output;
  std::cout << "package " << package.filename().string() << ", " << fs::file_size(package) << " bytes\n"
            << fields.output;
  const commandResult_t conffiles = runTool(onPath("dpkg-deb"), {"-I", package.string(), "conffiles"});
  EXPECT_EQ(conffiles.output, "/etc/xdg/autostart/qvUSB.desktop\n");
}

TEST_F(installedSystem_t, nothingInstalledLeadsBackToTheBuild) {
  // Every file went below the prefix, none to the build machine's own folders.
  std::stringstream lines(installOutput);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("-- Installing: ", 0) != 0 && line.rfind("-- Up-to-date: ", 0) != 0) continue;
    EXPECT_EQ(line.find(prefixTree.prefix.string() + "/"), 15u) << line;
  }
  const fs::path readelf = onPath("readelf");
  ASSERT_FALSE(readelf.empty());
  for (const tree_t& tree : trees()) {
    for (const auto& entry : fs::recursive_directory_iterator(tree.prefix)) {
      if (entry.is_symlink()) {
        // Links stay inside the tree, wherever it is unpacked.
        EXPECT_TRUE(fs::read_symlink(entry).is_relative()) << entry.path();
        EXPECT_TRUE(fs::exists(entry)) << entry.path();
        continue;
      }
      if (!entry.is_regular_file() || !isElf(entry)) continue;
      const commandResult_t dynamic = runTool(readelf, {"-d", entry.path().string()});
      EXPECT_EQ(dynamic.output.find("RPATH"), std::string::npos) << entry.path() << dynamic.output;
      EXPECT_EQ(dynamic.output.find("RUNPATH"), std::string::npos) << entry.path() << dynamic.output;
      EXPECT_EQ(entry.path().parent_path(), tree.programs()) << "programs and libraries share one folder";
    }
  }
}

}  // namespace
