// End-to-end tests of what upload and publish refuse or clean up, through
// the real binary: packages with two entries of one name or no bytes at all
// are refused before any request, and an interruption while the package
// goes up leaves no temporary package behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/fixture.h"
#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"
#include "support/zip_probe.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;

constexpr const char* kPageID = "p00000000000000000000001";

// Writes a ZIP whose entries may share names (the archive library refuses
// that, Python's writer only warns).
void writeZipAllowingDuplicates(const std::string& path, const std::vector<std::pair<std::string, std::string>>& parts) {
  // Names and contents travel as arguments, so they need no quoting inside the script, but they
  // cannot hold a zero byte. After -c, args[0] is the path and pairs follow: two parts make five
  // arguments, and the loop takes i = 1 and 3.
  std::string script =
      "import sys, zipfile, warnings\nwarnings.simplefilter('ignore')\n"
      "args = sys.argv[1:]\nwith zipfile.ZipFile(args[0], 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    for i in range(1, len(args), 2):\n        z.writestr(args[i], args[i + 1])\n";
  std::vector<std::string> args = {"-c", script, path};
  for (const auto& [name, data] : parts) {
    args.push_back(name);
    args.push_back(data);
  }
  RunOutput r = runProgram("/usr/bin/python3", args);
  // A failed ASSERT returns from this helper only; the calling test is marked as failed but goes
  // on.
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

// Sets up a small project that can be packed and published, with a temporary folder of its own, so
// that anything the tool leaves there can be seen.
class UploadSafetyE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    proj_ = fake_.workDir() + "/shop";
    tmp_ = fake_.workDir() + "/tmp";
    // The folder must exist before a run, as TMPDIR points to it and stdfs::is_empty throws on a
    // missing path.
    stdfs::create_directories(tmp_);
    write("schema.js", kOneDatasetSchema);
    write("card_a.js", kOneDatasetCard);
    // Card 0 is the one in card_a.js, the only card of the project.
    write("page.js", std::string("registerPage(createPage('Overview').setId('") + kPageID +
                         "').addFullWidthCard(0).build());\n");
    routeOneDatasetPublish(fake_);
  }
  void write(const std::string& rel, const std::string& text) { writeUnder(proj_, rel, text); }
  std::vector<std::string> env() const {
    std::vector<std::string> env = fake_.env();
    env.push_back("TMPDIR=" + tmp_);
    return env;
  }
  RunOutput run(const std::vector<std::string>& args) { return runTarnvue(args, env()); }

  FakeServer fake_;
  std::string proj_, tmp_;
};

TEST_F(UploadSafetyE2E, AmbiguousOrEmptyPackagesAreRefusedBeforeAnyRequest) {
  const std::string zip = fake_.workDir() + "/shop.zip";
  // A real package supplies the entry names and contents, so the odd ones below differ from it
  // only in the entries added.
  ASSERT_EQ(run({"pack", proj_, "-o", zip}).exitCode, 0);
  testsupport::PyZipListing packed = testsupport::readZipWithPython(testsupport::readBytes(zip));
  ASSERT_TRUE(packed.ok) << packed.error;
  // This must be fatal, since both entries are indexed next.
  ASSERT_EQ(packed.entries.size(), 2u);
  const std::string meta = packed.entries[0].name, descriptor = packed.entries[1].name;
  // Keeps the top folder with its slash: "a/b.json" gives "a/". Without a slash, npos + 1 wraps to
  // 0 and the root is empty.
  const std::string root = meta.substr(0, meta.find('/') + 1);

  struct Case {
    std::vector<std::pair<std::string, std::string>> parts;  // none: an empty file
    std::string error;
  };
  const std::vector<Case> cases = {
      // The first descriptor is harmless and passes every check; the second
      // is what the server would import.
      {{{meta, packed.entries[0].content}, {descriptor, "[]"}, {descriptor, packed.entries[1].content}},
       "Error: read package zip: duplicate entry \"" + descriptor +
           "\"; the package cannot be read faithfully\n"},
      {{{meta, packed.entries[0].content}, {descriptor, packed.entries[1].content},
        {root + "img/a.png", "1"}, {root + "img/a.png", "2"}},
       "Error: read package zip: duplicate entry \"" + root + "img/a.png\"; the package cannot be read faithfully\n"},
      {{}, "Error: read package zip: Not a zip archive\n"},
  };
  for (const Case& c : cases) {
    const std::string path = fake_.workDir() + "/odd.zip";
    if (c.parts.empty()) {
      // Opening and at once closing the stream leaves a file of zero bytes; trunc drops the
      // package of the case before, which had the same path.
      std::ofstream(path, std::ios::binary | std::ios::trunc);
    } else {
      writeZipAllowingDuplicates(path, c.parts);
    }
    // Neither a dry run nor leave to overwrite may get past the check, so both forms must give the
    // same error.
    for (std::vector<std::string> args : {std::vector<std::string>{"upload", path},
                                          {"upload", path, "--dry-run", "--allow-overwrite"}}) {
      RunOutput r = run(args);
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.err, c.error);
    }
  }
  // The log covers every run of this test, the pack at the start included.
  EXPECT_TRUE(fake_.requests().empty());
}

// A stand-in that answers like the usual one but hangs on the package
// upload, after noting its process ID.
const char* const kHangingUpload =
    "#!/usr/bin/env python3\n"
    "import os, sys, time\n"
    "if any('/api/manual/template/transfer' in a for a in sys.argv):\n"
    "    tmp = os.environ['HANG_PID_FILE'] + '.tmp'\n"
    "    with open(tmp, 'w') as f:\n"
    "        f.write(str(os.getpid()))\n"
    "    os.rename(tmp, os.environ['HANG_PID_FILE'])\n"
    "    time.sleep(300)\n"
    "    sys.exit(1)\n"
    "os.execv(os.environ['REAL_TARNCTL'], [os.environ['REAL_TARNCTL']] + sys.argv[1:])\n";

TEST_F(UploadSafetyE2E, InterruptedPublishLeavesNoTemporaryPackage) {
  const std::string client = fake_.workDir() + "/hanging-tarnctl";
  FakeServer::writeFile(client, kHangingUpload);
  // The tool starts this script as a program, so it needs the execute bit.
  ASSERT_EQ(::chmod(client.c_str(), 0755), 0);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    const std::string pidFile = fake_.workDir() + "/hang.pid";
    // A process ID left from the round before would end the wait below before this round's upload
    // has begun.
    stdfs::remove(pidFile);
    std::vector<std::string> environment;
    for (const std::string& e : env()) {
      // The fake's own client path is dropped first, so that the name stands in the environment
      // only once.
      if (e.rfind("TARNCTL_PATH=", 0) != 0) environment.push_back(e);
    }
    environment.push_back("TARNCTL_PATH=" + client);
    // The script hands every call other than the package upload on to this client.
    environment.push_back("REAL_TARNCTL=" + FakeServer::binary());
    environment.push_back("HANG_PID_FILE=" + pidFile);
    environment.push_back("TARNCTL_USAGE_STATS=0");
    environment.push_back("HOME=" + fake_.workDir());
    environment.push_back("TARNCTL_CONFIG_DIR=" + fake_.workDir() + "/config");

    std::vector<std::string> argvText = {TARNVUE_BIN, "publish", proj_};
    std::vector<char*> argv = cStrings(argvText);
    std::vector<char*> envp = cStrings(environment);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    const std::string errPath = fake_.workDir() + "/err.txt";
    // Errors go to a file, which can be quoted if the upload never starts.
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t tool = -1;
    // The tool is spawned here because the test needs its process ID while it runs. posix_spawn
    // returns the error number itself, so 0 is success.
    ASSERT_EQ(posix_spawn(&tool, TARNVUE_BIN, &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The script writes its ID under another name and renames it, so text here means the upload is
    // under way. The deadline keeps a failed start from hanging the test.
    while (FakeServer::readFile(pidFile).empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(FakeServer::readFile(pidFile).empty()) << FakeServer::readFile(errPath);
    // Without this check, the empty folder at the end could also mean that no package was ever
    // written there.
    EXPECT_FALSE(stdfs::is_empty(tmp_));  // the package waits there while it goes up
    // Only the tool gets the signal; the client, asleep for 300 seconds, does not.
    ASSERT_EQ(::kill(tool, sig), 0);
    int status = 0;
    ASSERT_EQ(waitpid(tool, &status, 0), tool);
    // The tool must die of the signal itself after cleaning up: an ordinary exit with status 130
    // after SIGINT would fail here.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    // The message is built only on failure, when the folder has an entry, so the iterator can be
    // dereferenced.
    EXPECT_TRUE(stdfs::is_empty(tmp_)) << stdfs::directory_iterator(tmp_)->path();
  }
}

}  // namespace
}  // namespace tv::e2e
