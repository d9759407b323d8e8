/*
 * Checks how local paths are listed, read, examined and named. The LocalTree tests build a small
 * tree with exact permissions, pass paths to local::Open and compare its Text and Links, or its
 * error text, with what the tree should give. Where permissions must bite, the calls run in a
 * forked child that sends its answers back through a pipe. The tests of ModeText, CleanPath and
 * SafeFileName work on plain values and need no tree.
 */
#include "local/local.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/test_util.hpp"

namespace fs = std::filesystem;

namespace {

// A private temporary directory tree, readable by every user so that a child
// running as another user can walk it.
class LocalTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fixture::makeTempDir("mf-local");
    fs::permissions(root, fs::perms(0755));
  }
  void TearDown() override {
    std::error_code ec;
    // Tests may leave directories that cannot be entered, so each is opened up before removal. The
    // iterator descends on its next step, after the loop body has changed the mode. Symlinks are
    // left out because fs::permissions follows them and would change the target, or fail on a
    // dangling one.
    for (auto& e : fs::recursive_directory_iterator(root, ec))
      if (!e.is_symlink()) fs::permissions(e.path(), fs::perms(0755), ec);
    fs::remove_all(root, ec);
  }

  std::string dir(const std::string& rel, unsigned mode = 0755) {
    fs::path p = root / rel;
    fs::create_directories(p);
    // Creation is subject to the umask, so the mode is set afterwards. Without this the listed
    // permissions would vary with the user's settings.
    fs::permissions(p, fs::perms(mode));
    return p.string();
  }
  // Unlike dir, this makes no parent directories: "ex/b.txt" needs an earlier dir("ex").
  std::string file(const std::string& rel, const std::string& bytes = "",
                   unsigned mode = 0644) {
    fs::path p = root / rel;
    std::ofstream(p, std::ios::binary) << bytes;
    fs::permissions(p, fs::perms(mode));
    return p.string();
  }
  std::string path(const std::string& rel) const { return (root / rel).string(); }

  fs::path root;
};

// Runs fn as the unprivileged user 65534 in a child and returns what it
// printed. Empty optional when no other user can be arranged here.
std::optional<std::string> asOtherUser(const std::function<std::string()>& fn) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The group has to go first: once the user id is given up, the process may no longer change
    // its group. _exit leaves at once, without running the exit handlers and flushing the stdio
    // buffers copied from the parent.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    std::string out = fn();
    // A write that is cut short or fails ends in status 4, so the parent never compares half an
    // answer.
    ssize_t n = ::write(fds[1], out.data(), out.size());
    ::_exit(n == static_cast<ssize_t>(out.size()) ? 0 : 4);
  }
  ::close(fds[1]);
  // read returns 0 once every write end is closed, which is why the parent closed its own just
  // before. Reading comes ahead of waitpid because a child blocked on a full pipe would never
  // exit.
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Any exit status but 0, or an end by a signal, makes the output worthless and gives the empty
  // optional.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

std::string errorOf(const std::string& p) {
  auto r = local::Open(p);
  // An unexpected success becomes a text of its own, which shows up plainly in the comparison with
  // the wanted message.
  return r ? "no error" : r.error();
}

// Splits at line feeds and drops them. After the last one, i must equal the size, or there is an
// unfinished line. The check is an EXPECT because gtest's ASSERT macros cannot be used in a
// function that returns a value.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t i = 0, j;
  while ((j = text.find('\n', i)) != std::string::npos) {
    out.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  EXPECT_EQ(i, text.size()) << "the last line ends with a line feed";
  return out;
}

// Entries are ordered by name alone, with files and directories mixed: 'A' is 0x41, 'b' 0x62 and
// 'c' 0x63. b.txt is created before A.txt, so creation order would fail. The parent is number 1
// and therefore Links[0].
TEST_F(LocalTree, ListsEntriesInByteOrderAfterTheParent) {
  std::string ex = dir("ex");
  file("ex/b.txt");
  file("ex/A.txt");
  dir("ex/c");
  auto r = local::Open(ex);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->Text,
            "Current directory: " + ex + "\n\n"
            "[1]   drwxr-xr-x     ../\n"
            "[2]   -rw-r--r--     A.txt\n"
            "[3]   -rw-r--r--     b.txt\n"
            "[4]   drwxr-xr-x     c/\n");
  EXPECT_EQ(r->Links, (std::vector<std::string>{root.string(), ex + "/A.txt",
                                                ex + "/b.txt", ex + "/c"}));
}

TEST_F(LocalTree, ListsHiddenEntriesAndSortsByBytes) {
  std::string d = dir("d");
  for (const char* n : {"a", "_u", ".hidden", "Z", "..dots"}) file(std::string("d/") + n);
  auto r = local::Open(d);
  ASSERT_TRUE(r) << r.error();
  std::vector<std::string> names;
  // Index 0 is the parent, which is not an entry of the directory, so the names start at 1.
  for (std::size_t i = 1; i < r->Links.size(); ++i)
    names.push_back(fs::path(r->Links[i]).filename().string());
  // The order follows the bytes: '.' is 0x2e, 'Z' 0x5a, '_' 0x5f and 'a' 0x61. "..dots" precedes
  // ".hidden" because its second byte is a dot as well.
  EXPECT_EQ(names, (std::vector<std::string>{"..dots", ".hidden", "Z", "_u", "a"}));
  EXPECT_NE(r->Text.find("[3]   -rw-r--r--     .hidden\n"), std::string::npos);
}

TEST_F(LocalTree, NumberAndModeFieldsKeepTheirWidths) {
  std::string d = dir("d");
  for (char c = 'a'; c <= 'k'; ++c) file(std::string("d/") + c);
  std::string sticky = dir("d/s", 01777);
  auto r = local::Open(d);
  ASSERT_TRUE(r) << r.error();
  auto ls = lines(r->Text);
  ASSERT_EQ(ls.size(), 2u + 1 + 12);
  EXPECT_EQ(ls[2 + 8], "[9]   -rw-r--r--     h");
  EXPECT_EQ(ls[2 + 9], "[10]  -rw-r--r--     i");
  // Number and mode are padded to fixed widths. "[9]" takes three spaces and "[10]" two, six
  // characters in both cases. The eleven-letter mode is followed by four spaces where a ten-letter
  // one has five, so the names stay in one column.
  EXPECT_EQ(ls[2 + 12], "[13]  dtrwxrwxrwx    s/");
  EXPECT_EQ(r->Links[12], sticky);
}

TEST_F(LocalTree, EmptyDirectoryHasOnlyHeaderAndParent) {
  std::string e = dir("empty");
  auto r = local::Open(e);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->Text, "Current directory: " + e + "\n\n[1]   drwxr-xr-x     ../\n");
  EXPECT_EQ(r->Links, std::vector<std::string>{root.string()});
}

// The root's permissions differ between systems, so just the start and end of the parent's line
// are compared. The loop guards the joining of paths: appending "/" and a name to "/" would give
// "//name".
TEST(LocalRoot, ParentOfRootIsRootItself) {
  auto r = local::Open("/");
  ASSERT_TRUE(r) << r.error();
  auto ls = lines(r->Text);
  ASSERT_GE(ls.size(), 3u);
  EXPECT_EQ(ls[0], "Current directory: /");
  EXPECT_EQ(ls[2].substr(0, 7), "[1]   d");
  EXPECT_TRUE(ls[2].ends_with(" ../")) << ls[2];
  ASSERT_GE(r->Links.size(), 2u);
  EXPECT_EQ(r->Links[0], "/");
  for (std::size_t i = 1; i < r->Links.size(); ++i)
    EXPECT_EQ(r->Links[i].rfind("//", 0), std::string::npos) << r->Links[i];
}

TEST_F(LocalTree, SymlinkToDirectoryIsListedAsALinkAndCanBeFollowed) {
  std::string ex = dir("ex");
  dir("ex/c");
  file("ex/c/inside");
  // The target "c" is relative to the directory that holds the link, so it means ex/c.
  fs::create_directory_symlink("c", path("ex/link"));
  auto r = local::Open(ex);
  ASSERT_TRUE(r) << r.error();
  auto ls = lines(r->Text);
  ASSERT_EQ(ls.size(), 5u);
  // The entry describes the link itself, with the letter L and no slash after its name, although
  // it leads to a directory.
  EXPECT_EQ(ls[4], "[3]   Lrwxrwxrwx     link");
  ASSERT_EQ(r->Links.size(), 3u);
  EXPECT_EQ(r->Links[2], ex + "/link");

  auto followed = local::Open(std::string(r->Links[2]));
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_NE(followed->Text.find("inside\n"), std::string::npos);
  EXPECT_EQ(followed->Links[0], ex) << "the parent is lexical, not the target's";
}

TEST_F(LocalTree, FileComesBackByteForByteWithoutLinks) {
  // The length is given because the text contains a NUL, where a plain literal would end. Counted
  // out, the bytes up to the NUL are 11, and 7 more follow it.
  const std::string bytes("line\r\n\033[2J\0\xff\xfe tail", 18);
  auto r = local::Open(file("f.bin", bytes));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->Text, bytes);
  EXPECT_TRUE(r->Links.empty());

  // An empty file is a success with empty text, not an error.
  auto empty = local::Open(file("empty.txt"));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->Text, "");
}

TEST_F(LocalTree, ControlCharactersInNamesStayOnTheirLine) {
  std::string d = dir("d");
  file("d/two\nlines");
  file("d/esc\033[2Jname");
  auto r = local::Open(d);
  ASSERT_TRUE(r) << r.error();
  // Two header lines, the parent and two entries. A raw line feed in a name would make a sixth
  // line, and its second half could pose as an entry.
  EXPECT_EQ(lines(r->Text).size(), 2u + 1 + 2);
  EXPECT_EQ(r->Text.find('\033'), std::string::npos);
  // 'e' sorts before 't', so this name comes right after the parent. Text shown to the user is
  // cleaned, but the link has to keep the real bytes or the file could not be opened.
  EXPECT_EQ(r->Links[1], d + "/esc\033[2Jname") << "the link keeps the real name";
}

TEST_F(LocalTree, MissingPathIsAnInvalidSystemPath) {
  EXPECT_EQ(errorOf(path("nothing")), "Invalid system path: " + path("nothing"));
  // The link exists but its target does not. The message names the path that was asked for, not
  // the target.
  fs::create_symlink("gone", path("dangling"));
  EXPECT_EQ(errorOf(path("dangling")), "Invalid system path: " + path("dangling"));
}

TEST_F(LocalTree, SpecialFilesAreRefusedWithoutBlocking) {
  std::string fifo = path("fifo");
  // Opening a FIFO for reading normally waits until a writer appears, and none ever does here.
  // /dev/zero below is the opposite case, which would deliver bytes without end.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(errorOf(fifo), "Not a file or directory: " + fifo);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(errorOf("/dev/zero"), "Not a file or directory: /dev/zero");
}

TEST_F(LocalTree, PermissionErrorsAreTheSystemsOwnText) {
  std::string locked = dir("locked", 0700);
  file("locked/inner");
  std::string secret = file("secret", "x", 0600);
  // Others may read this directory but not search it, so its names can be listed while the entries
  // cannot be examined. Open must report that as an error.
  std::string noSearch = dir("nosearch", 0744);
  file("nosearch/f");
  // The answers travel as one string, split by "|", because a failed EXPECT inside the child would
  // not reach the parent's test result.
  auto out = asOtherUser([&] {
    return errorOf(locked) + "|" + errorOf(secret) + "|" + errorOf(noSearch) + "|" +
           (local::pathExists(locked + "/inner") ? "exists" : "missing") + "|" +
           (local::pathIsDir(locked) ? "dir" : "not examined");
  });
  if (!out) GTEST_SKIP() << "no second user can be arranged on this machine";
  const std::string denied = std::strerror(EACCES);
  // pathExists says "exists" for the file in the locked directory, since a refusal is not proof
  // that it is missing. pathIsDir can still answer for the directory itself: examining it takes
  // search permission on its parent alone.
  EXPECT_EQ(*out, denied + "|" + denied + "|" + denied + "|exists|dir");
}

// Both predicates follow symlinks, so a link to a directory counts as one and a dangling link
// counts as missing.
TEST_F(LocalTree, PathPredicates) {
  std::string d = dir("d");
  std::string f = file("f");
  fs::create_directory_symlink("d", path("dl"));
  fs::create_symlink("gone", path("dangling"));
  struct Case {
    std::string p;
    bool exists, isDir;
  } cases[] = {
      {d, true, true},
      {f, true, false},
      {path("dl"), true, true},
      {path("dangling"), false, false},
      {path("none"), false, false},
      {f + "/below", true, false},  // not a directory: an error other than "missing"
  };
  for (const auto& c : cases) {
    EXPECT_EQ(local::pathExists(c.p), c.exists) << c.p;
    EXPECT_EQ(local::pathIsDir(c.p), c.isDir) << c.p;
  }
}

// Letters for the kind and the special bits come first, and a dash stands in when there are none.
// For S_IFCHR with 06620 the device gives D, the set-user and set-group bits u and g, then c
// follows for a character device, and 620 gives rw--w----. The text is thus longer than ten
// characters when several letters apply.
TEST(LocalModeText, LettersInTheirOrderThenPermissions) {
  struct Case {
    unsigned mode;
    const char* text;
  } cases[] = {
      {S_IFREG | 0644, "-rw-r--r--"},  {S_IFREG | 0, "----------"},
      {S_IFDIR | 0755, "drwxr-xr-x"},  {S_IFDIR | 01777, "dtrwxrwxrwx"},
      {S_IFLNK | 0777, "Lrwxrwxrwx"},  {S_IFCHR | 0666, "Dcrw-rw-rw-"},
      {S_IFBLK | 0660, "Drw-rw----"},  {S_IFIFO | 0644, "prw-r--r--"},
      {S_IFSOCK | 0755, "Srwxr-xr-x"}, {S_IFREG | 04755, "urwxr-xr-x"},
      {S_IFDIR | 02775, "dgrwxrwxr-x"}, {S_IFREG | 07000, "ugt---------"},
      {S_IFCHR | 06620, "Dugcrw--w----"},
  };
  for (const auto& c : cases) EXPECT_EQ(local::ModeText(c.mode), c.text) << std::oct << c.mode;
}

// No file is consulted, so symlinks play no part. At the root a ".." is dropped, as in
// "/a/b/../../..", which ends at "/". A relative path has to keep one it cannot resolve: "a/../.."
// becomes "..".
TEST(LocalCleanPath, IsLexical) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/a/b/..", "/a"}, {"//..", "/"},          {"/a//b/./c/", "/a/b/c"},
      {"", "."},         {"a/../..", ".."},      {"/../a", "/a"},
      {"/", "/"},        {"./x/", "x"},          {"/a/b/../../..", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(local::CleanPath(c.in), c.out) << c.in;
}

TEST(LocalSafeFileName, NamesFromOutsideAreNeverHiddenNorControlLaden) {
  const std::string euro = "\xe2\x82\xac";  // three bytes
  std::string euros;
  for (int i = 0; i < 100; ++i) euros += euro;
  std::string euros76;
  for (int i = 0; i < 76; ++i) euros76 += euro;
  // A bad character becomes a single underscore even when it is several bytes long. Literals such
  // as "a\x9b" "1m" are split because a hex escape takes in every hex digit that follows it.
  struct Case {
    const char* why;
    std::string wanted;
    std::string name;
  } cases[] = {
      {"plain name kept", "photo.jpg", "photo.jpg"},
      {"letters beyond ASCII kept", "caf\xc3\xa9 \xe6\x97\xa5.txt", "caf\xc3\xa9 \xe6\x97\xa5.txt"},
      {"inner dots kept", "a.tar.gz", "a.tar.gz"},
      {"a leading dot replaced", ".bash_profile", "_bash_profile"},
      {"every leading dot replaced", "...profile", "___profile"},
      {"dots alone", "..", "__"},
      {"only the last piece", "/photos/.bash_profile", "_bash_profile"},
      {"nothing after the last slash", "photos/", "marrowfern.download"},
      {"empty", "", "marrowfern.download"},
      {"C0 controls and NUL", std::string("a\x01" "b\nc\0d", 7), "a_b_c_d"},
      {"an escape sequence loses its escape", "\x1b[31mred", "_[31mred"},
      {"DEL", "a\x7f", "a_"},
      {"C1 control as UTF-8", "a\xc2\x9b" "1m", "a_1m"},
      {"C1 control as a byte", "a\x9b" "1m", "a_1m"},
      {"invalid UTF-8", "caf\xe9", "caf_"},
      {"right-to-left override", "invoice\xe2\x80\xae" "gpj.exe", "invoice_gpj.exe"},
      {"zero-width space and byte order mark", "\xe2\x80\x8b" "a\xef\xbb\xbf", "_a_"},
      {"a dot after a replaced character is no longer leading", "\xef\xbb\xbf.profile", "_.profile"},
      {"long name keeps its extension", std::string(300, 'a') + ".jpg", std::string(230, 'a') + ".jpg"},
      {"long name cut between characters", euros + ".txt", euros76 + ".txt"},
      {"an extension too long to be one is cut too", "a." + std::string(300, 'b'),
       "a." + std::string(232, 'b')},
      {"longest name kept whole", std::string(234, 'x'), std::string(234, 'x')},
  };
  for (const auto& c : cases) {
    const std::string got = local::SafeFileName(c.wanted);
    EXPECT_EQ(got, c.name) << c.why;
    // With "." and any number after it, the name still fits the file system.
    EXPECT_LE(got.size() + 21, static_cast<std::size_t>(NAME_MAX)) << c.why;
  }
}

}  // namespace

namespace {

// Files are read up to a cap, whatever size they report: a sparse file says
// it is huge, and /proc's files say they are empty and may read on for ever.
TEST_F(LocalTree, ReadsStopAtTheCap) {
  const std::string sparse = file("sparse");
  // Growing the file this way reports 1 GiB without writing that much data.
  fs::resize_file(sparse, std::uintmax_t{1} << 30);
  // The cap itself is still allowed: 64 bytes pass and 65 do not. cmdline appears with two caps,
  // so the same file is refused under 16 bytes and read whole under 1 MiB.
  const struct {
    std::string path;
    std::size_t maxBytes;
    std::string error;  // "" when the file is read whole
  } cases[] = {
      {file("at-cap", std::string(64, 'a')), 64, ""},
      {file("past-cap", std::string(65, 'a')), 64, "The file is larger than 64 bytes: " + path("past-cap")},
      {sparse, std::size_t{1} << 20, "The file is larger than 1 MiB: " + sparse},
      {"/proc/self/pagemap", std::size_t{1} << 20, "The file is larger than 1 MiB: /proc/self/pagemap"},
      {"/proc/self/cmdline", 16, "The file is larger than 16 bytes: /proc/self/cmdline"},
      {"/proc/self/cmdline", 1 << 20, ""},
  };
  for (const auto& c : cases) {
    Result<Document> doc = local::Open(c.path, c.maxBytes);
    Result<std::string> bytes = local::ReadFile(c.path, c.maxBytes);
    if (c.error.empty()) {
      ASSERT_TRUE(doc) << c.path << ": " << doc.error();
      ASSERT_TRUE(bytes) << c.path << ": " << bytes.error();
      // None of these names calls for a layout, so Open must give the same bytes as ReadFile.
      EXPECT_EQ(doc->Text, *bytes);
      EXPECT_FALSE(bytes->empty()) << c.path;
    } else {
      // A read that should have been refused yields "read", which fails the comparison without
      // asking a successful Result for its error.
      EXPECT_EQ(doc ? "read" : doc.error(), c.error);
      EXPECT_EQ(bytes ? "read" : bytes.error(), c.error);
    }
  }
}

TEST(LocalCap, IsTheNetworkRepliesCap) {
  const std::string big = fixture::makeTempDir("mf-cap") / "big";
  std::ofstream(big) << "x";
  // One byte more than a network reply may have. ReadFile is called without a cap, so this pins
  // its default.
  fs::resize_file(big, net::MaxReplyBytes + 1);
  Result<std::string> bytes = local::ReadFile(big);
  EXPECT_EQ(bytes ? "read" : bytes.error(), "The file is larger than 256 MiB: " + big);
  // This test has no fixture to clean up after it, so it removes its directory itself.
  fs::remove_all(fs::path(big).parent_path());
}

}  // namespace
