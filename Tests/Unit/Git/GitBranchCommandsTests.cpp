#include "GitBranchCommands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GitFailure.h"
#include "GitParserDrivers.h"
#include "GitPlugIn.h"
#include "GitRepositoryCommands.h"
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

using namespace std::string_literals;
using testing::ElementsAre;

namespace {

std::string commitHash(40, 'c');

TEST(GitRefParser, readsTheSameHoweverTheStreamIsCut) {
  std::string bytes = "refs/heads/a/b\0"s + commitHash + "\0*\0refs/remotes/o/b\0\0\n"s + "refs/remotes/o/HEAD\0"s +
                      commitHash + "\0 \0\0refs/remotes/o/b\0\n"s + "refs/remotes/o/b\0"s + commitHash + "\0 \0\0\0\n"s;
  auto whole = readBranches({bytes});
  EXPECT_FALSE(whole.error);
  EXPECT_THAT(whole.values, ElementsAre(ReadBranch{"refs/heads/a/b", "a/b", commitHash, "refs/remotes/o/b", true},
                                        ReadBranch{"refs/remotes/o/b", "o/b", commitHash, "", false}));
  std::string_view view = bytes;
  for (std::size_t cut = 0; cut <= view.size(); ++cut) {
    auto halves = readBranches({view.substr(0, cut), view.substr(cut)});
    EXPECT_EQ(halves.values, whole.values) << cut;
    EXPECT_FALSE(halves.error) << cut;
  }
}

TEST(GitRefParser, refusesWhatIsNoBranch) {
  const std::string bad[] = {"\n"s,
                             "refs/heads/a\n"s,
                             "refs/heads/a\0"s + commitHash + "\0?\0\0\0\n"s,
                             "refs/heads/a\0abc\0*\0\0\0\n"s,
                             "\0"s + commitHash + "\0*\0\0\0\n"s,
                             "refs/heads/a\0"s + commitHash + "\0*\0\0\0more\n"s,
                             "refs/heads/a\0"s + commitHash + "\0*\0\0\0"s};
  for (const std::string& bytes : bad) {
    auto reading = readBranches({bytes});
    EXPECT_TRUE(reading.error) << testing::PrintToString(bytes);
    EXPECT_TRUE(reading.values.empty()) << testing::PrintToString(bytes);
  }
}

}  // namespace
