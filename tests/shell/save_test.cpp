/*
 * Saves documents through the client and then checks both sides of the result: the files left in
 * saveDir and the message on the screen. saveFileFromData writes bytes it is handed, while
 * saveFile first fetches an address, here from small local gopher and HTTP servers. Both end in a
 * name chosen so that nothing already there is replaced, and findAvailableFileName is also tested
 * alone for that choice.
 */
#include <sys/stat.h>

#include "fixtures/gopher_server.hpp"
#include "fixtures/http_server.hpp"
#include "shell/fixture.hpp"
#include "shell/seams.hpp"

namespace {

using SaveTest = ShellTest;

// lstat describes a link itself, not its target. The mask drops the file type bits, and since st
// starts zeroed, a path that cannot be read gives 0, which no expected mode matches.
mode_t permissions(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST_F(SaveTest, TakenNamesGetNumbersAfterTheExtension) {
  for (const char* body : {"one", "two", "three"}) c().saveFileFromData(body, "notes.txt");
  EXPECT_EQ(readFile(saveDir / "notes.txt"), "one");
  EXPECT_EQ(readFile(saveDir / "notes.txt.1"), "two");
  EXPECT_EQ(readFile(saveDir / "notes.txt.2"), "three");
  EXPECT_EQ(permissions(saveDir / "notes.txt.2"), 0644u);
  expectMessage("File saved to: " + (saveDir / "notes.txt.2").string(), false);
  EXPECT_TRUE(shownInOrder("Saving notes.txt ...", "File saved to:"));
}

TEST_F(SaveTest, FindAvailableFileNameStaysInsideTheDirectory) {
  struct Case {
    const char* wanted;
    std::vector<const char*> taken;
    const char* expected;  // inside saveDir
  };
  const Case cases[] = {
      {"notes.txt", {}, "notes.txt"},
      {"notes.txt", {"notes.txt", "notes.txt.1"}, "notes.txt.2"},
      {"", {}, ".1"},                   // the directory itself is the first candidate
      {"", {".1"}, ".2"},
      {"..", {}, "...1"},               // never the parent directory
      {".", {}, "..1"},
      {"a/../../../etc/passwd", {}, "passwd"},  // only the last piece is a name
      {"sub/", {}, ".1"},
  };
  for (const Case& k : cases) {
    for (const char* t : k.taken) std::ofstream(saveDir / t) << "x";
    auto [path, err] = findAvailableFileName(saveDir.string(), k.wanted);
    // err is true on success. When it is false, error() holds the system's text, as the next test
    // shows.
    EXPECT_TRUE(err) << k.wanted;
    EXPECT_EQ(path, (saveDir / k.expected).string()) << "wanted '" << k.wanted << "'";
    // The cases share one directory, so names taken here must be gone before the next case counts
    // its candidates.
    for (const char* t : k.taken) fs::remove(saveDir / t);
  }
  // The directory's name is cleaned lexically.
  EXPECT_EQ(findAvailableFileName(saveDir.string() + "//./", "n").first, (saveDir / "n").string());
}

TEST_F(SaveTest, FindAvailableFileNameReportsACandidateItCannotExamine) {
  std::ofstream(root / "plain") << "a file, not a directory";
  // With an empty name the first candidate is the plain file itself, which is taken. The next,
  // plain/.1, lies below something that is no directory, so the lookup fails, and the path
  // returned names that candidate.
  auto [path, err] = findAvailableFileName((root / "plain").string(), "");
  EXPECT_EQ(path, (root / "plain" / ".1").string());
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error(), "Not a directory");
}

TEST_F(SaveTest, APlantedLinkIsNeverWrittenThrough) {
  // A check that follows links would call this name free, as its target does not exist, and the
  // write would then create root/outside. Both links must count as taken, which leaves
  // notes.txt.2.
  fs::create_symlink(root / "outside", saveDir / "notes.txt");  // dangling
  fs::create_symlink(root / "victim", saveDir / "notes.txt.1");
  std::ofstream(root / "victim") << "keep me";
  c().saveFileFromData("payload", "notes.txt");
  EXPECT_FALSE(fs::exists(root / "outside"));
  EXPECT_EQ(readFile(root / "victim"), "keep me");
  EXPECT_EQ(readFile(saveDir / "notes.txt.2"), "payload");
  expectMessage("File saved to: " + (saveDir / "notes.txt.2").string(), false);
}

TEST_F(SaveTest, AMissingSaveDirectoryIsAWriteError) {
  c().Settings().Set("savelocation", (root / "missing" / "dir").string());
  for (const char* name : {"notes.txt", ".."}) {
    c().saveFileFromData("data", name);
    expectMessage("Error writing file: No such file or directory", true);
  }
  // ".." must not have become a file beside the missing directory.
  EXPECT_FALSE(fs::exists(root / "missing"));
}

TEST_F(SaveTest, SchemesThatCannotBeSaved) {
  struct Case {
    const char* address;
    const char* scheme;
  };
  for (const Case& k : {Case{"finger://127.0.0.1/user", "finger"}, Case{"telnet://127.0.0.1:1", "telnet"},
                        Case{"local:///tmp", "local"}}) {
    out.clear();
    c().saveFile(url(k.address), "user");
    expectMessage(std::string("Saving files over ") + k.scheme + " is not supported", true);
    EXPECT_TRUE(wasShown("Saving user ...")) << k.address;
  }
  EXPECT_TRUE(fs::is_empty(saveDir));
}

TEST_F(SaveTest, GopherItemFetchedAgainAndSaved) {
  fixture::GopherServer server("line one\r\nline two\r\n");
  // The 0 after the port is the gopher item type, not part of the selector, so the server is asked
  // for /dir/a.txt, and just once.
  c().saveFile(url("gopher://127.0.0.1:" + server.port() + "/0/dir/a.txt"), "a.txt");
  EXPECT_EQ(readFile(saveDir / "a.txt"), "line one\r\nline two\r\n");
  EXPECT_EQ(server.requests(), std::vector<std::string>{"/dir/a.txt\n"});
  expectMessage("File saved to: " + (saveDir / "a.txt").string(), false);
}

TEST_F(SaveTest, FetchErrorsAreShownAndNothingIsWritten) {
  fixture::HttpServer http;
  ASSERT_TRUE(http.ok());
  c().saveFile(url(http.url("/loop")), "loop");
  expectMessage("Maximum (10) redirects followed", true);

  // Only the port number outlives the inner scope. The server is destroyed at its end, so the
  // fetch below finds nobody listening.
  int port = 0;
  {
    fixture::GopherServer gone("");
    port = std::stoi(gone.port());
  }
  c().saveFile(url("gopher://127.0.0.1:" + std::to_string(port) + "/0/a.txt"), "a.txt");
  EXPECT_TRUE(c().Message().IsError());
  EXPECT_NE(c().Message().Text().find("connect"), std::string::npos) << c().Message().Text();
  EXPECT_TRUE(fs::is_empty(saveDir));
}

TEST_F(SaveTest, HttpDocumentSavedWithItsBytes) {
  fixture::HttpServer http;
  ASSERT_TRUE(http.ok());
  c().saveFile(url(http.url("/files/image.png")), "image.png");
  std::string png = readFile(saveDir / "image.png");
  // A PNG signature is 8 bytes, followed here by 256 more. An exact size shows that no byte was
  // dropped or converted on the way.
  EXPECT_EQ(png.size(), 8u + 256u);
  EXPECT_EQ(png.substr(0, 4), "\x89PNG");
  expectMessage("File saved to: " + (saveDir / "image.png").string(), false);
}

}  // namespace
