// Local capsules and gopher holes: gemtext and gophermaps laid out with
// links to the files beside them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/test_util.hpp"
#include "fixtures/shown.hpp"
#include "local/local.hpp"

namespace fs = std::filesystem;

namespace {

// Gives each test its own directory tree. The helpers return paths as strings, in the form in
// which the laid-out documents hold their local links, so the two can be compared directly.
class Hole : public ::testing::Test {
 protected:
  void SetUp() override { root = fixture::makeTempDir("mf-hole"); }
  // The error_code overload keeps a failed removal from throwing out of TearDown.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Makes missing parent directories too. The stream is a temporary, so it is flushed and closed
  // at the end of its statement and the bytes can be read as soon as the path is returned.
  std::string file(const std::string& rel, const std::string& bytes = "x\n") {
    fs::path p = root / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  std::string dir(const std::string& rel) {
    fs::create_directories(root / rel);
    return (root / rel).string();
  }
  // Composes a path and creates nothing, so it can also name link targets that do not exist.
  std::string path(const std::string& rel) const { return (root / rel).string(); }

  fs::path root;
};

// Extensions are matched without regard to case, as "Old.GEMINI" shows, and must really be
// extensions: a file called plain "gmi" is text. A map is named gophermap or ends in .gophermap;
// "Gophermap.txt" is neither.
TEST(LocalLayout, ByTheFileName) {
  const struct {
    const char* path;
    local::Layout want;
  } cases[] = {
      {"/c/index.gmi", local::Layout::Gemtext},
      {"/c/Old.GEMINI", local::Layout::Gemtext},
      {"/h/gophermap", local::Layout::Gophermap},
      {"/h/user-guide.gophermap", local::Layout::Gophermap},
      {"/h/Gophermap.txt", local::Layout::Text},
      {"/h/world.map", local::Layout::Text},             // linker and game maps are no menus
      {"/h/gophermap.d/notes", local::Layout::Text},     // only the last piece counts
      {"/c/gmi", local::Layout::Text},
  };
  for (const auto& c : cases) EXPECT_EQ(local::LayoutOf(c.path), c.want) << c.path;
}

// One map with every kind of line; its links are what a gopher server
// reading it would have made of them, here as local paths.
TEST_F(Hole, GophermapLinesBecomeAMenuWithLocalLinks) {
  // docs gets no map and blog gets one. That difference decides whether a link to the directory
  // stays as it is or leads to the gophermap inside.
  dir("hole/docs");
  file("hole/blog/gophermap", "iblog\t\t\t\n");
  const std::string map = file("hole/gophermap",
                               "!My hole\n"
                               "Welcome to it.\n"
                               "# a note for the author only\n"
                               "0About\tabout.txt\n"
                               "1Docs\tdocs\n"
                               "1Blog\t/blog\n"
                               "0Up and over\t../elsewhere/notes.txt\n"
                               "0Named by its name\t\n"
                               "1Friend\t/phlog\tgopher.example.org\t7070\n"
                               "0Friend's text\t/t.txt\tgopher.example.org\n"
                               "hWeb\tURL:https://example.org/\n"
                               "iinfo with fields\tfake\tnull.host\t1\r\n"
                               ".\n"
                               "0After the end\tlost.txt\n");
  // The second argument is the map's own path, whose directory local selectors are resolved
  // against: "../elsewhere/notes.txt" in hole leads to elsewhere beside it.
  Document doc = local::LayOutGophermap(fixture::readFile(map), map);
  const std::string hole = path("hole");
  // Most of these files are never created, so a missing target still gives a link. An empty
  // selector falls back to the entry's name, and a host without a port gets 70. The entry after
  // the "." line is absent, as the dot ends the menu.
  EXPECT_EQ(doc.Links, (std::vector<std::string>{
                           hole + "/about.txt",
                           hole + "/docs",            // no gophermap inside: its listing
                           hole + "/blog/gophermap",  // a directory's map, as a server answers
                           path("elsewhere/notes.txt"),
                           hole + "/Named by its name",
                           "gopher://gopher.example.org:7070/1/phlog",
                           "gopher://gopher.example.org:70/0/t.txt",
                           "https://example.org/",
                       }));
  // Numbers 1 to 8 run parallel to the eight links above. The title, the plain line and the info
  // line take no number, and the "#" line is gone. The info line loses what follows its first tab.
  EXPECT_EQ(fixture::ShownText(doc),
            "           My hole\n"
            "           Welcome to it.\n"
            "(TXT)  1   About\n"
            "(MAP)  2   Docs\n"
            "(MAP)  3   Blog\n"
            "(TXT)  4   Up and over\n"
            "(TXT)  5   Named by its name\n"
            "(MAP)  6   Friend\n"
            "(TXT)  7   Friend's text\n"
            "(HTM)  8   Web\n"
            "           info with fields\n");
}

// A leading slash is taken from site/sub, the directory of the map, and ".." may still climb out
// of it: "/../top.txt" gives site/top.txt.
TEST_F(Hole, GophermapAbsoluteSelectorsStartAtTheMapsOwnDirectory) {
  const std::string map = file("site/sub/gophermap", "0Home\t/\n0Top\t/../top.txt\n0Here\t/a/b.txt\n");
  Document doc = local::LayOutGophermap(fixture::readFile(map), map);
  // "/" is the root itself, shown by its map.
  EXPECT_EQ(doc.Links, (std::vector<std::string>{path("site/sub/gophermap"), path("site/top.txt"),
                                                 path("site/sub/a/b.txt")}));
}

TEST_F(Hole, GemtextLinksLeadToTheFilesBesideIt) {
  // These two lie in cap, one level above the page. "/log/" and "/empty" must not find them:
  // taking cap as the root would give cap/log/index.gmi instead of cap/pages/log.
  dir("cap/empty");
  file("cap/log/index.gmi", "# log\n");
  const std::string page = file("cap/pages/index.gmi",
                                "# Capsule\n"
                                "=> next.gmi Next page\n"
                                "=> ../up.gmi\n"
                                "=> /log/ The log\n"
                                "=> /empty\n"
                                "=> my%20notes.gmi#part Notes\n"
                                "=> gemini://example.org/ Elsewhere\n"
                                "=> local:///etc/hostname\n"
                                "=> mailto:me@example.org Mail\n"
                                "text\n");
  Document doc = local::LayOutGemtext(fixture::readFile(page), page);
  // A local link has its %20 decoded to a space and its "#part" dropped, since it has to name a
  // file. Links with a scheme are kept as they are written.
  EXPECT_EQ(doc.Links, (std::vector<std::string>{
                           path("cap/pages/next.gmi"),
                           path("cap/up.gmi"),
                           // "/" is the page's own directory, not the file system's root
                           path("cap/pages/log"),
                           path("cap/pages/empty"),
                           path("cap/pages/my notes.gmi"),
                           "gemini://example.org/",
                           "local:///etc/hostname",
                           // any scheme makes an address of its own
                           "mailto:me@example.org",
                       }));
  EXPECT_NE(doc.Text.find("[1]   Next page\n"), std::string::npos) << doc.Text;
}

// The directory with an index.gmi leads straight to that file; the bare one stays a directory, and
// its trailing slash is dropped.
TEST_F(Hole, GemtextDirectoryLinkOpensItsIndex) {
  file("cap/log/index.gmi", "# log\n");
  dir("cap/bare");
  const std::string page = file("cap/index.gmi", "=> log\n=> bare/\n");
  Document doc = local::LayOutGemtext(fixture::readFile(page), page);
  EXPECT_EQ(doc.Links, (std::vector<std::string>{path("cap/log/index.gmi"), path("cap/bare")}));
}

// Open lays a file out by its name; ReadFile (what saving and the source
// of a page read) keeps its bytes.
TEST_F(Hole, OpenLaysOutByNameAndReadFileKeepsTheBytes) {
  const std::string gemtext = "=> a.gmi A\n";
  const std::string map = "0A\ta.txt\n";
  // The first and third files hold the same bytes under different names, which shows that the name
  // decides about the layout and not the content.
  const struct {
    std::string path;
    std::string bytes;
    bool laidOut;
  } cases[] = {
      {file("c/index.gmi", gemtext), gemtext, true},
      {file("h/gophermap", map), map, true},
      {file("h/notes.txt", gemtext), gemtext, false},
  };
  for (const auto& c : cases) {
    Result<Document> doc = local::Open(c.path);
    ASSERT_TRUE(doc) << doc.error();
    // Being laid out is recognised by the shown text differing from the file's bytes. The link
    // count then tells that the one link was found, or that a plain text yields none.
    EXPECT_EQ(fixture::ShownText(*doc) != c.bytes, c.laidOut) << c.path << ": " << fixture::ShownText(*doc);
    EXPECT_EQ(doc->Links.size(), c.laidOut ? 1u : 0u) << c.path;
    Result<std::string> bytes = local::ReadFile(c.path);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(*bytes, c.bytes);
  }
}

}  // namespace
