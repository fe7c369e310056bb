#include "GitBranchCommands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GitFailure.h"
#include "GitPlugIn.h"
#include "GitRemoteCommands.h"
#include "GitTestRepository.h"
#include "QRBSourceControlError.h"
#include "QRBSourceControlWorkingCopy.h"

using testing::ElementsAre;

namespace {

TEST(GitBranchCommands, whatABranchWasMadeFromIsInTheOldestNote) {
  EXPECT_EQ(gitReadBranchOrigin("commit: two\ncommit: one\nbranch: Created from origin/main\n"), "origin/main");
  EXPECT_EQ(gitReadBranchOrigin("branch: Created from a"), "a");
  EXPECT_EQ(gitReadBranchOrigin("branch: Created from a\ncommit (initial): one"), "");
  EXPECT_EQ(gitReadBranchOrigin(""), "");
}

TEST(GitBranchCommands, upstreamsAreReadOnlyWhereTheyAreWhole) {
  auto text = [](const char* fields) {
    std::string result = fields;
    for (char& byte : result) byte = byte == '|' ? '\0' : byte;
    return result;
  };
  auto upstream = gitReadUpstream(text("refs/heads/a|refs/remotes/o/b|o|refs/heads/b|\n"));
  ASSERT_TRUE(upstream);
  EXPECT_EQ(upstream->ref + " " + upstream->remote + " " + upstream->remoteRef, "refs/remotes/o/b o refs/heads/b");
  for (const char* fields : {"", "refs/heads/a", "refs/heads/a|b|c|", "refs/heads/a|b|c|d|\nrefs/heads/e|f|g|h|\n"}) {
    EXPECT_FALSE(gitReadUpstream(text(fields))) << fields;
  }
}

TEST(GitRemoteCommands, remotesAreReadWithWhateverTheirAddressesHold) {
  auto remotes = gitReadRemotes(
      "a\thttps://host/x (fetch)\na\thttps://host/y (push)\nb\t/with space (push) (fetch) [blob:none]\n"
      "b\t/with space (push) (push)\nno-address\t\ntwice\t/1 (fetch)\ntwice\t/2 (fetch)\n");
  ASSERT_TRUE(remotes);
  EXPECT_THAT(*remotes, ElementsAre(GitRemote{"a", "https://host/x"}, GitRemote{"b", "/with space (push)"},
                                    GitRemote{"twice", "/1"}));
  for (const char* text : {"name", "\taddress (fetch)\n", "a\tb (fetch)\nname without a tab\n"}) {
    EXPECT_FALSE(gitReadRemotes(text)) << text;
  }
}

TEST(GitPlugIn, passwordsAreFiledByServerPortAndUser) {
  const struct {
    const char* url;
    qrb::String name;
    std::uint64_t port;
    qrb::String account;
  } rows[] = {{"https://user:word@host/path", "host", 443, "user"},
              {"https://host:8443/path", "host", 8443, {}},
              {"http://host/path", "host", 80, {}},
              {"ssh://git@host/path", "host", 22, "git"},
              {"git@host:path", "host", 22, "git"},
              {"git://host/path", "host", 9418, {}},
              {"file:///path", {}, 0, {}},
              {"/path", {}, 0, {}}};
  for (const auto& row : rows) {
    GitPlugIn().keychainNameFromURL(qrb::URL(row.url), [&](const qrb::String& name, std::uint64_t port,
                                                           const qrb::String& account, const qrb::Error& error) {
      EXPECT_FALSE(error) << row.url;
      EXPECT_EQ(name, row.name) << row.url;
      EXPECT_EQ(port, row.port) << row.url;
      EXPECT_EQ(account, row.account) << row.url;
    });
  }
  GitPlugIn().keychainNameFromURL(qrb::URL("ext::sh"), [](const auto&, auto, const auto&, const qrb::Error& error) {
    EXPECT_EQ(error.code(), static_cast<std::int64_t>(QRBSourceControlErrorCode::invalidURL));
  });
}

TEST(GitPlugIn, findsWorkingCopiesBelowAndAboveAFolder) {
  GitTestRepository repository;
  repository.git({"init", "-q", "below/deep"});
  repository.git({"init", "-q", ".git/modules/hidden"});
  repository.write("below/deep/.git/hidden/.git", "gitdir: nowhere");
  std::filesystem::create_directory_symlink("deep", repository.root() / "below/link");
  auto found = [&](const std::string& folder, bool traversingUp) {
    std::vector<std::string> result;
    GitPlugIn().scanForWorkingCopiesInFolderPaths({folder}, traversingUp, [&](const auto& workingCopies) {
      for (const auto& workingCopy : workingCopies) {
        result.push_back(std::filesystem::relative(workingCopy->fileURL().path().str(), repository.root()));
      }
    });
    return result;
  };
  EXPECT_THAT(found(repository.root(), false), ElementsAre(".", "below/deep"));
  EXPECT_THAT(found(repository.root() / "below", false), ElementsAre("below/deep"));
  EXPECT_THAT(found(repository.root() / "below/", true), ElementsAre("below/deep", "."));
  EXPECT_THAT(found(repository.root() / "missing", true), ElementsAre("."));
  EXPECT_THAT(found("below", true), ElementsAre());
}

}  // namespace
