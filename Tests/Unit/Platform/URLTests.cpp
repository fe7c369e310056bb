#include "URL.h"
#include "URLsInText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ValuePrinters.h"

namespace qrb {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

struct PartsCase {
  const char* text;
  String scheme, user, password, host;
  std::optional<int> port;
  String path, lastPathComponent;
};

TEST(URLParts, AreThoseOfTheGenericSyntaxAndAbsentWhereTheTextIsNoURL) {
  const PartsCase cases[] = {
      {"https://u:p@server:8443/scm/repo.git", "https", "u", "p", "server", 8443, "/scm/repo.git", "repo.git"},
      {"https://server", "https", {}, {}, "server", {}, "", ""},
      {"https://server/", "https", {}, {}, "server", {}, "/", "/"},
      {"svn+ssh://us%40er@server/a%20b/c%2Fd/", "svn+ssh", "us@er", {}, "server", {}, "/a b/c/d", "d"},
      {"http://[::1]:80/x?query#fragment", "http", {}, {}, "::1", 80, "/x", "x"},
      {"file:///Users/a/repo", "file", {}, {}, "", {}, "/Users/a/repo", "repo"},
      {"ssh://user:@server:/x", "ssh", "user", "", "server", {}, "/x", "x"},
      {"https://server:99999999999/x", "https", {}, {}, "server", {}, "/x", "x"},
      {"git@server:team/repo.git", {}, {}, {}, {}, {}, {}, {}},
      {"server:repo", {}, {}, {}, {}, {}, {}, {}},
      {"/a/plain/path", {}, {}, {}, {}, {}, {}, {}},
      {"https://server/not encoded", {}, {}, {}, {}, {}, {}, {}},
      {"https://server/%zz", {}, {}, {}, {}, {}, {}, {}},
      {"://", {}, {}, {}, {}, {}, {}, {}},
      {"", {}, {}, {}, {}, {}, {}, {}},
  };
  for (const PartsCase& each : cases) {
    SCOPED_TRACE(each.text);
    URL url{String(each.text)};
    EXPECT_EQ(url.scheme(), each.scheme);
    EXPECT_EQ(url.user(), each.user);
    EXPECT_EQ(url.password(), each.password);
    EXPECT_EQ(url.host(), each.host);
    EXPECT_EQ(url.port(), each.port);
    EXPECT_EQ(url.path(), each.path);
    EXPECT_EQ(url.lastPathComponent(), each.lastPathComponent);
    EXPECT_EQ(url.absoluteString(), String(each.text));
  }
}

TEST(FileURL, GivesBackEveryPathByteForByte) {
  for (std::string_view path : {"/", "/home/a/repo", "/with space/and%20percent", "/caf\xc3\xa9", "/latin1-\xe9\xff",
                                "/new\nline\"quote'#?;[x]", "/-leading", "//doubled"}) {
    URL url = URL::fileURL(path);
    EXPECT_TRUE(url.isFileURL()) << path;
    EXPECT_EQ(url.path(), String(path)) << url.absoluteString().view();
  }
}

TEST(FileURL, MarksADirectoryByASlashAndNeedsAnAbsolutePath) {
  EXPECT_EQ(URL::fileURL("/a/b", true).absoluteString(), "file:///a/b/");
  EXPECT_EQ(URL::fileURL("/a/b/", true).absoluteString(), "file:///a/b/");
  EXPECT_EQ(URL::fileURL("/a/b/", true).path(), "/a/b");
  EXPECT_FALSE(URL::fileURL("a/b"));
  EXPECT_FALSE(URL::fileURL(""));
}

TEST(URLText, IsExtendedAndShortenedInURLsAndScpAddresses) {
  struct Case {
    const char* text;
    const char* appended;
    const char* asDirectory;
    const char* withExtension;
    const char* folder;
  };
  const Case cases[] = {
      {"https://server/a/b", "https://server/a/b/x%20y", "https://server/a/b/x%20y/", "https://server/a/b.pub",
       "https://server/a/"},
      {"https://server/a/", "https://server/a/x%20y", "https://server/a/x%20y/", "https://server/a.pub/",
       "https://server/"},
      {"https://server/", "https://server/x%20y", "https://server/x%20y/", "https://server/", "https://server/"},
      {"https://server", "https://server/x%20y", "https://server/x%20y/", "https://server", "https://server"},
      {"git@server:team/repo", "git@server:team/repo/x y", "git@server:team/repo/x y/", "git@server:team/repo.pub",
       "git@server:team/"},
      {"git@server:repo", "git@server:repo/x y", "git@server:repo/x y/", "git@server:repo.pub", "git@server:"},
      {"git@server:", "git@server:x y", "git@server:x y/", "git@server:", "git@server:"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.text);
    URL url{String(each.text)};
    EXPECT_EQ(url.appendingPathComponent("/x y").absoluteString(), each.appended);
    EXPECT_EQ(url.appendingPathComponent("x y", true).absoluteString(), each.asDirectory);
    EXPECT_EQ(url.appendingPathExtension("pub").absoluteString(), each.withExtension);
    EXPECT_EQ(url.deletingLastPathComponent().absoluteString(), each.folder);
  }
  EXPECT_FALSE(URL().appendingPathComponent("x"));
  EXPECT_FALSE(URL().appendingPathExtension("x"));
  EXPECT_FALSE(URL().deletingLastPathComponent());
}

TEST(URLText, IsShownWithoutThePasswordWhateverThatIsMadeOf) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://user:secret@server/r.git", "https://user@server/r.git"},
      {"https://user:s3:c@r!%2F@server:8443/r", "https://user@server:8443/r"},
      {"https://:secret@server", "https://@server"},
      {"https://user@server/a:b@c", "https://user@server/a:b@c"},
      {"https://server:8443/r", "https://server:8443/r"},
      {"https://user:s3/c?r!t@server/r", "https://user@server/r"},
      {"https://[::1]:8443/a@b", "https://[::1]:8443/a@b"},
      {"user@server:path", "user@server:path"},
      {"user:s3cr!t@server:path", "user@server:path"},
      {"server:a/b@c", "server:a/b@c"},
      {"[::1]:a@b", "[::1]:a@b"},
      {"/a/path", "/a/path"},
  };
  for (const auto& [whole, shown] : cases) EXPECT_EQ(URL(String(whole)).withoutPassword().absoluteString(), shown);
  EXPECT_FALSE(URL().withoutPassword());
}

TEST(URLText, InATextIsShownWithoutThePasswordToo) {
  const std::pair<const char*, const char*> cases[] = {
      {"unable to access 'https://u:s3cr!t@h/r/': https://u:'@g\n", "unable to access 'https://u@h/r/': https://u@g\n"},
      {"see https://h:80/ or write to u:p@h", "see https://h:80/ or write to u:p@h"},
      {"a://u:p@h,b://u:p@h,://", "a://u@h,b://u@h,://"},
  };
  for (const auto& [whole, shown] : cases) EXPECT_EQ(withoutPasswordsOfURLs(whole), shown);
}

TEST(URLText, PathComponentsBeginWithTheRoot) {
  EXPECT_THAT(URL(String("file:///a//b%2Fc/")).pathComponents(), ElementsAre("/", "a", "b", "c"));
  EXPECT_THAT(URL(String("https://server")).pathComponents(), IsEmpty());
}

}  // namespace
}  // namespace qrb
