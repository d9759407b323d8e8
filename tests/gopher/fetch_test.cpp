#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <utility>

#include "fixtures/gopher_server.hpp"
#include "fixtures/shown.hpp"
#include "fixtures/test_util.hpp"
#include "gopher/gopher.hpp"

namespace {

using namespace std::chrono_literals;
using fixture::GopherServer;
using fixture::Mode;
namespace fs = std::filesystem;

// Eleven spaces, the width of a prefix such as "(MAP)  1   ", so that lines without a link align
// with those that have one.
const std::string pad = "           ";

TEST(Retrieve, SendsTheSelectorAndOneLineFeed) {
  for (std::string selector : {"sel", "sel\tquery", "", "/a b\r"}) {
    GopherServer srv("reply");
    auto got = gopher::Retrieve("127.0.0.1", srv.port(), selector, {.idle = 2s});
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, "reply");
    EXPECT_EQ(srv.requests(), std::vector<std::string>{selector + "\n"});
  }
}

TEST(Retrieve, ReportsFailures) {
  GopherServer silent("", Mode::Silent);
  GopherServer unfinished("1a\t/a\th\t70\r\n", Mode::Hold);
  std::string closedPort;
  {
    GopherServer gone("");
    closedPort = gone.port();
  }
  struct Case {
    const char* why;
    std::string host, port;
    std::string error;
  } cases[] = {
      {"no host", "", "70", "Incomplete request url"},
      {"no port", "127.0.0.1", "", "Incomplete request url"},
      {"refused", "127.0.0.1", closedPort, "connect 127.0.0.1:" + closedPort + ": Connection refused"},
      {"server never answers", "127.0.0.1", silent.port(), "read: Connection timed out"},
      {"server never closes", "127.0.0.1", unfinished.port(), "read: Connection timed out"},
  };
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    auto got = gopher::Visit("1", c.host, c.port, "/", {.idle = 150ms});
    ASSERT_FALSE(got) << c.why;
    EXPECT_EQ(got.error(), c.error) << c.why;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << c.why;
  }
}

// A full accept queue leaves the handshake unanswered, so the fetch can only
// end by its connect time-out, which is five seconds unless a caller gives
// another.
TEST(Retrieve, ConnectGivesUpAtItsTimeOut) {
  EXPECT_EQ(gopher::Limits{}.connect, 5s);
  fixture::FullListener full;
  ASSERT_FALSE(full.port().empty());
  auto start = std::chrono::steady_clock::now();
  auto got = gopher::Retrieve("127.0.0.1", full.port(), "sel", {.connect = 200ms, .idle = 1s});
  auto took = std::chrono::steady_clock::now() - start;

  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "connect 127.0.0.1:" + full.port() + ": Connection timed out");
  EXPECT_GE(took, 190ms);
  EXPECT_LT(took, 3s);
}

TEST(Visit, LaysOutMenusAndReturnsEverythingElseRaw) {
  const std::string menu = "iHello\t\t\t\r\n1Docs\t/docs\th\t70\r\n.\r\n";
  GopherServer srv(menu);
  auto asMenu = gopher::Visit("1", "127.0.0.1", srv.port(), "", {.idle = 2s});
  ASSERT_TRUE(asMenu) << asMenu.error();
  EXPECT_EQ(fixture::ShownText(*asMenu), pad + "Hello\n(MAP)  1   Docs\n\n");
  EXPECT_EQ(asMenu->Links, std::vector<std::string>{"gopher://h:70/1/docs"});

  for (const char* type : {"0", "h", "7", "9"}) {
    auto raw = gopher::Visit(type, "127.0.0.1", srv.port(), "", {.idle = 2s});
    ASSERT_TRUE(raw) << raw.error();
    EXPECT_EQ(raw->Text, menu) << type;
    EXPECT_TRUE(raw->Links.empty()) << type;
  }
}

TEST(Visit, SurvivesHostileReplies) {
  std::mt19937 gen(99);
  std::string noise(1 << 20, '\0');
  for (auto& c : noise) c = static_cast<char>(gen() % 4 == 0 ? "\t\n\r."[gen() % 4] : gen());
  const std::string longLine = "1" + std::string(1 << 20, 'x') + "\tsel\th\t70";
  const std::string manyTabs(1 << 20, '\t');
  for (const std::string* reply : {&std::as_const(noise), &longLine, &manyTabs}) {
    GopherServer srv(*reply, Mode::Drip, 1ms, 200000);
    auto got = gopher::Visit("1", "127.0.0.1", srv.port(), "", {.idle = 2s});
    ASSERT_TRUE(got) << got.error();
    auto lines = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
    EXPECT_EQ(lines(fixture::ShownText(*got)), lines(*reply)) << "every line is kept";
  }
}

// A real gopher server, one copy per connection behind socat, serving a
// temporary directory.
class Gophernicus : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    socat_ = findProgram("socat");
    // A missing program is no failure here: SetUp() turns it into a skipped test.
    if (!fs::exists(server) || socat_.empty()) return;
    char tmpl[] = "/tmp/mf-gopher-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    root_ = tmpl;
    writeTree();
    port_ = fixture::closedPort();
    // Server copies whose parent has exited are now handed to this process, which lets
    // TearDownTestSuite() wait for them.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    startServer();
  }

  static void TearDownTestSuite() {
    if (pid_ > 0) {
      // The negative id addresses the whole process group that startServer() set up. The wait then
      // goes on until no child in the group is left, and starts again if a signal interrupts it.
      kill(-pid_, SIGTERM);
      // socat and the server copies it left behind are all ours to reap.
      while (waitpid(-pid_, nullptr, 0) > 0 || errno == EINTR) {
      }
      prctl(PR_SET_CHILD_SUBREAPER, 0);
      pid_ = -1;
    }
    if (!root_.empty()) fs::remove_all(root_);
  }

  void SetUp() override {
    if (!fs::exists(server) || socat_.empty()) GTEST_SKIP() << "gophernicus or socat missing";
    // Both programs are present at this point, so a server that did not come up is a failure and
    // not a reason to skip.
    ASSERT_TRUE(ready_) << "gophernicus did not start";
  }

  static std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    // For "/usr/bin:/bin", 13 characters long, i goes 0, 9, 14 and the loop ends. The test is <=
    // so that an empty last entry is looked at too; an empty entry means the current directory.
    for (std::size_t i = 0; i <= dirs.size();) {
      std::size_t j = dirs.find(':', i);
      if (j == std::string::npos) j = dirs.size();
      fs::path p = fs::path(dirs.substr(i, j - i)) / name;
      if (access(p.c_str(), X_OK) == 0) return p;
      i = j + 1;
    }
    return "";
  }

  static void write(const fs::path& p, const std::string& content) {
    // The temporary stream is flushed and closed at the end of this statement, before the mode is
    // set.
    std::ofstream(p, std::ios::binary) << content;
    fs::permissions(p, fs::perms(0644));
  }

  static void writeTree() {
    // mkdtemp() makes the directory with mode 0700, which would lock out the server when it runs
    // as nobody.
    fs::permissions(root_, fs::perms(0755));
    fs::create_directory(root_ / "sub");
    fs::permissions(root_ / "sub", fs::perms(0755));
    // The items name no host or port; the server fills in its own, as the links expected in
    // MenuFromAGophermap show.
    write(root_ / "gophermap",
          "iWelcome to the test\tfake\t(NULL)\t0\n"
          "0Notes\t/notes.txt\n"
          "9Blob\t/blob.bin\n"
          "1Sub\t/sub\n"
          "hWeb\tURL:http://example.org/\n");
    write(root_ / "notes.txt", "line one\nline two\n");
    std::string blob;
    // As 7 is odd, the values run through all 256 bytes, NUL, CR and LF among them, so altered or
    // dropped bytes would show up in the comparison.
    for (int i = 0; i < 70000; ++i) blob += static_cast<char>(i * 7 % 256);
    write(root_ / "blob.bin", blob);
    write(root_ / "sub" / "a.txt", "hi\n");
  }

  static void startServer() {
    std::string listen = "TCP-LISTEN:" + port_ + ",bind=127.0.0.1,reuseaddr,fork";
    // gophernicus refuses to run as root.
    std::string exec = "EXEC:" + std::string(server) + " -h 127.0.0.1 -p " + port_ + " -r " +
                       root_.string() + " -nv -nf -nh" + (geteuid() == 0 ? ",su=nobody" : "");
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      execl(socat_.c_str(), "socat", listen.c_str(), exec.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(pid_, pid_);
    for (int i = 0; i < 100 && !ready_; ++i) {
      std::this_thread::sleep_for(50ms);
      ready_ = bool(gopher::Retrieve("127.0.0.1", port_, "/notes.txt", {.idle = 2s}));
    }
  }

  static constexpr const char* server = "/usr/sbin/gophernicus";
  static inline std::string socat_;
  static inline fs::path root_;
  static inline std::string port_;
  static inline pid_t pid_ = -1;
  static inline bool ready_ = false;
};

TEST_F(Gophernicus, MenuFromAGophermap) {
  auto got = gopher::Visit("1", "127.0.0.1", port_, "", {.idle = 5s});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(fixture::ShownText(*got), pad + "Welcome to the test\n"
                             "(TXT)  1   Notes\n"
                             "(BIN)  2   Blob\n"
                             "(MAP)  3   Sub\n"
                             "(HTM)  4   Web\n\n");
  const std::string at = "gopher://127.0.0.1:" + port_;
  EXPECT_EQ(got->Links, (std::vector<std::string>{at + "/0/notes.txt", at + "/9/blob.bin",
                                                  at + "/1/sub", "http://example.org/"}));
}

TEST_F(Gophernicus, GeneratedDirectoryMenu) {
  auto got = gopher::Visit("1", "127.0.0.1", port_, "/sub", {.idle = 5s});
  ASSERT_TRUE(got) << got.error();
  const std::string at = "gopher://127.0.0.1:" + port_;
  EXPECT_EQ(got->Links, (std::vector<std::string>{at + "/1/", at + "/0/sub/a.txt"}));
  EXPECT_NE(fixture::ShownText(*got).find("(TXT)  2   a.txt"), std::string::npos) << fixture::ShownText(*got);
}

TEST_F(Gophernicus, TextAndBinaryItems) {
  auto notes = gopher::Visit("0", "127.0.0.1", port_, "/notes.txt", {.idle = 5s});
  ASSERT_TRUE(notes) << notes.error();
  EXPECT_EQ(notes->Text, "line one\r\nline two\r\n");  // the server sends CR LF line ends
  EXPECT_TRUE(notes->Links.empty());

  auto blob = gopher::Retrieve("127.0.0.1", port_, "/blob.bin", {.idle = 5s});
  ASSERT_TRUE(blob) << blob.error();
  std::ifstream in(root_ / "blob.bin", std::ios::binary);
  std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(*blob == want) << "binary of " << blob->size() << " bytes differs";
}

}  // namespace
