#include "GitNames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GitTestRepository.h"
#include "QRBSourceControlBranch.h"
#include "QRBSourceControlError.h"
#include "QRBSourceControlPathLocation.h"
#include "QRBSourceControlRevision.h"
#include "QRBSourceControlTag.h"

using testing::HasSubstr;
using testing::Not;

namespace {

using Code = QRBSourceControlErrorCode;

bool hasCode(const qrb::Error& error, Code code) {
  return error && error.code() == static_cast<std::int64_t>(code);
}

std::string messageOf(const qrb::Error& error) {
  return error.userInfo(QRBSourceControlUnderlyingErrorString).str();
}

/// Every name of up to three of the pieces of which names go wrong.
std::vector<std::string> namesToTry() {
  std::vector<std::string> pieces{"a",    "/",    ".",  "..", "-",  "@", "{",  "@{",    "~", "^",
                                  ":",    "?",    "*",  "[",  "\\", " ", "\n", ".lock", "ü", "\t",
                                  "\x7f", "HEAD", "\"", "'",  "=",  "]", "#",  "\xff"};
  std::vector<std::string> names;
  for (const std::string& first : pieces) {
    names.push_back(first);
    for (const std::string& second : pieces) {
      names.push_back(first + second);
      names.push_back(first + "a" + second);
      names.push_back("x" + first + second + "x");
    }
  }
  return names;
}

TEST(GitNames, areThoseThatGitItselfTakesForBranches) {
  GitTestRepository repository;
  repository.commit("one");
  std::string accepted;
  for (const std::string& name : namesToTry()) {
    if (gitBranchNameFault(name).empty()) accepted.append("create refs/heads/" + name + "/branch HEAD\n");
  }
  // All that is accepted is taken at once; the folder keeps "a" and "a/x" from getting in each other's way.
  repository.git({"update-ref", "--stdin"}, accepted);
  for (const char* const name :
       {"-",  "-d",   "--all", "..",  "a..b", "a b", "a\nb", "a@{b", "HEAD", "a.lock", "/a",    "a/", "a//b",
        ".a", "a/.b", "a.",    "a~1", "a^",   "a:b", "a?",   "a*",   "a[",   "a\\b",   "a\x7f", ""}) {
    EXPECT_FALSE(gitBranchNameFault(name).empty()) << name;
    EXPECT_NE(repository.run({"check-ref-format", "--branch", name}).exitCode, 0) << name << ": refused for nothing";
  }
  std::size_t count = 0;
  for (const std::string& name : namesToTry()) {
    // One process each: some will do.
    if (++count % 4 != 0) continue;
    if (gitBranchNameFault(name).empty() || name == "@" || name == "HEAD" || name.starts_with('-')) continue;
    EXPECT_NE(repository.run({"check-ref-format", "refs/heads/" + name}).exitCode, 0)
        << name << ": refused for nothing";
  }
}

TEST(GitNames, addressesThatRunNothingAreTaken) {
  for (const char* address :
       {"file:///a/b.git", "/a/b", "git://host/path", "http://host/path", "https://user:word@host:8443/path.git",
        "ssh://git@host:22/path", "git@host:path/x.git", "host:path", "git@[::1]:path", "ssh://git@[::1]/path",
        "file://localhost/a", "host:~user/x", "/a:b", "/-a"}) {
    EXPECT_EQ(gitAddressFault(address), "") << address;
  }
}

TEST(GitNames, addressesThatCouldRunOrReachSomethingElseAreRefused) {
  for (const char* address : {"",
                              "--upload-pack=touch x",
                              "-c core.sshCommand=x",
                              "ext::sh -c touch% x",
                              "ext://x/y",
                              "fd::17",
                              "::x",
                              "host::path",
                              "ftp://host/x",
                              "svn+ssh://host/x",
                              "ssh://-oProxyCommand=touch/x",
                              "ssh://a@-oProxyCommand=x/y",
                              "-oProxyCommand=x:path",
                              "a@-oProxyCommand=x:path",
                              "host:-path",
                              "http:///x",
                              "relative/path",
                              "../up",
                              "name",
                              "file://elsewhere/x",

                              "a\nb:c",
                              "https://host/\n",
                              "https://host/\x01",
                              "HTTPS://host/x"}) {
    EXPECT_FALSE(gitAddressFault(address).empty()) << address;
    qrb::Error error = gitRefuseURL(qrb::URL(address));
    EXPECT_TRUE(hasCode(error, Code::invalidURL)) << address;
    EXPECT_THAT(messageOf(error), HasSubstr(address));
  }
  EXPECT_TRUE(hasCode(gitRefuseURL({}), Code::invalidURL)) << "no URL at all";
}

TEST(GitNames, refusalsNameTheNameAndShowNoPassword) {
  qrb::Error remote = gitRefuseRemoteName("a b");
  EXPECT_TRUE(hasCode(remote, Code::remoteRepositoryNameInvalid));
  EXPECT_THAT(remote.localizedDescription(), HasSubstr("“a b”"));
  qrb::Error url = gitRefuseURL(qrb::URL("ftp://user:secret@host/path"));
  EXPECT_THAT(url.description() + messageOf(url), Not(HasSubstr("secret")));
  EXPECT_THAT(messageOf(url), HasSubstr("user@host"));
  qrb::Error port = gitRefuseURL(qrb::URL("https://user:sec/ret@host/path"));
  EXPECT_TRUE(hasCode(port, Code::invalidURL));
  EXPECT_THAT(port.description() + messageOf(port), Not(HasSubstr("ret")));
}

TEST(GitNames, locationsAreRefusedByKindAndNamedInFull) {
  auto branch = QRBSourceControlBranch::initWithBranchNameRemoteName("a/b", false, "up/stream");
  auto revision = [](const char* text) {
    return QRBSourceControlRevisionLocation::initWithRevision(QRBSourceControlRevision::initWithIdentifier(text));
  };
  EXPECT_FALSE(gitRefuseLocation(branch));
  EXPECT_EQ(gitLocationName(branch), "refs/remotes/up/stream/a/b");
  EXPECT_EQ(gitLocationName(QRBSourceControlBranch::initWithBranchName("origin/x", false, true)),
            "refs/remotes/origin/x");
  EXPECT_EQ(gitLocationName(QRBSourceControlTag::initWithTagName("v1")), "refs/tags/v1");
  EXPECT_EQ(gitLocationName(branch->locationWithRevision(QRBSourceControlRevision::sharedBaseRevision())), "HEAD");
  const struct {
    QRBSourceControlRevisionLocationPtr location;
    Code code;
  } refused[] = {
      {nullptr, Code::locationNotFound},
      {QRBSourceControlRevisionLocation::initWithRevision(nullptr), Code::locationNotFound},
      {QRBSourceControlPathLocation::initWithRelativePath("trunk"), Code::pathNotFound},
      {QRBSourceControlBranch::initWithBranchName("-x", false), Code::branchNotFound},
      {QRBSourceControlBranch::initWithBranchNameRemoteName("x", false, "--upload-pack=x"),
       Code::remoteRepositoryNameInvalid},
      {QRBSourceControlTag::initWithTagName("a..b"), Code::tagNotFound},
      {revision("--all"), Code::revisionNotFound},
      {revision("HEAD:file"), Code::revisionNotFound},
      {revision(""), Code::revisionNotFound},
      {QRBSourceControlRevisionLocation::initWithRevision(QRBSourceControlRevision::sharedUnversionedRevision()),
       Code::locationNotFound},
      {branch->locationWithRevision(QRBSourceControlRevision::initWithIdentifier("a..b")), Code::revisionNotFound},
  };
  for (const auto& row : refused) {
    qrb::Error error = gitRefuseLocation(row.location);
    EXPECT_TRUE(hasCode(error, row.code)) << error.description();
    EXPECT_FALSE(messageOf(error).empty());
  }
}

}  // namespace
