
#include "GitPlugInTesting.h"
#include "QRBSourceControlRemoteRepository.h"

namespace qrb::test {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using Code = QRBSourceControlErrorCode;
using Names = std::map<std::string, std::string>;

class GitRemotes : public GitPlugInTest {
 protected:
  static auto list(const QRBSourceControlRepositoryPtr& repository) {
    Reply<QRBSourceControlRemoteRepositoryPtr, QRBSourceControlRemoteRepositoriesPtr> reply;
    manager()->listRemoteRepositoriesForRepository(repository, reply.completion());
    return reply.wait();
  }
  /// The URLs by name, which fails the test where there are none.
  static Names urlsOf(const std::string& root) {
    auto [primary, all, error] = list(repositoryAt(root));
    EXPECT_TRUE(all) << error.description();
    Names names;
    if (!all) return names;
    for (const auto& [name, remote] : *all) names[name.str()] = remote->URL().absoluteString().str();
    return names;
  }
  static std::string primaryOf(const std::string& root) {
    auto [primary, all, error] = list(repositoryAt(root));
    EXPECT_FALSE(error) << error.description();
    return primary ? primary->URL().absoluteString().str() : "none";
  }
  static Error add(const std::string& root, const std::string& name, const std::string& url) {
    Reply<> reply;
    manager()->addRemoteRepository(QRBSourceControlRemoteRepository::initUnsavedWithURL(URL(url), system()), name,
                                   repositoryAt(root), reply.completion());
    return std::get<0>(reply.wait());
  }
  static auto create(const URL& url) {
    Reply<QRBSourceControlRepositoryPtr> reply;
    manager()->createRepositoryAtFileURL(url, system(), reply.completion());
    return reply.wait();
  }
  static bool has(const Error& error, Code code) {
    return error.domain() == String(QRBSourceControlErrorDomain) && error.code() == static_cast<std::int64_t>(code);
  }
};

TEST_F(GitRemotes, remotesComeByNameWithTheAddressesThatGitWouldUse) {
  GitRepository repository;
  EXPECT_THAT(urlsOf(repository.root()), IsEmpty());
  repository.run({"remote", "add", "up/stream", "https://user@host:8443/path.git"});
  repository.run({"remote", "add", "scp", "git@host:path/x.git"});
  repository.run({"remote", "add", "folder", "/some where/ü"});
  repository.run({"remote", "add", "relative", "../beside"});
  repository.run({"remote", "add", "rewritten", "short:project"});
  repository.run({"config", "url.ssh://git@host/.insteadOf", "short:"});
  repository.run({"config", "remote.rewritten.pushurl", "https://elsewhere/project"});
  repository.run({"config", "remote.partial.url", "https://host/partial"});
  repository.run({"config", "remote.partial.partialclonefilter", "blob:none"});
  repository.run({"config", "remote.no-address.fetch", "+refs/heads/*:refs/remotes/x/*"});
  std::string beside = URL::fileURL(repository.beside("beside")).absoluteString().str();
  EXPECT_EQ(urlsOf(repository.root()), (Names{{"up/stream", "https://user@host:8443/path.git"},
                                              {"scp", "git@host:path/x.git"},
                                              {"folder", "file:///some%20where/%C3%BC"},
                                              {"relative", beside},
                                              {"rewritten", "ssh://git@host/project"},
                                              {"partial", "https://host/partial"}}));
}

TEST_F(GitRemotes, remotesAreKnownByWhatTheirRepositoryIsKnownBy) {
  GitRepository repository;
  repository.run({"remote", "add", "a", "https://host/a.git"});
  repository.run({"remote", "add", "b", "https://host/b.git"});
  auto local = repositoryAt(repository.root());
  local->setIdentifier("history");
  auto [primary, all, error] = list(local);
  ASSERT_TRUE(all) << error.description();
  auto a = *all->find("a");
  auto b = *all->find("b");
  EXPECT_EQ(a->identifier(), String("history"));
  EXPECT_EQ(b->identifier(), String("history"));
  EXPECT_NE(a->secondaryIdentifier(), b->secondaryIdentifier());
}

TEST_F(GitRemotes, thePrimaryRemoteIsTheOneThatTheCurrentBranchFollows) {
  GitRepository repository;
  EXPECT_EQ(primaryOf(repository.root()), "none");
  repository.run({"remote", "add", "zeta", "https://host/zeta"});
  EXPECT_EQ(primaryOf(repository.root()), "https://host/zeta");
  repository.run({"remote", "add", "beta", "https://host/beta"});
  EXPECT_EQ(primaryOf(repository.root()), "none") << "nothing says which";
  repository.run({"remote", "add", "origin", "https://host/origin"});
  EXPECT_EQ(primaryOf(repository.root()), "https://host/origin");
  repository.commit("one");
  repository.run({"config", "branch.main.remote", "zeta"});
  repository.run({"config", "branch.main.merge", "refs/heads/main"});
  EXPECT_EQ(primaryOf(repository.root()), "https://host/zeta");
  repository.run({"checkout", "-q", "--detach"});
  EXPECT_EQ(primaryOf(repository.root()), "https://host/origin");
}

TEST_F(GitRemotes, noPasswordGetsIntoTheConfiguration) {
  GitRepository repository;
  const char* const urls[] = {"https://user:s3cret@host/path", "https://user:s3%40cret@host/path",
                              "ssh://user:s3cret@host/path", "http://:s3cret@host/"};
  int number = 0;
  for (const char* url : urls) EXPECT_FALSE(add(repository.root(), "r" + std::to_string(++number), url)) << url;
  std::string config = repository.run({"config", "--list"});
  EXPECT_THAT(config, Not(HasSubstr("cret")));
  EXPECT_THAT(config, HasSubstr("https://user@host/path"));
}

TEST_F(GitRemotes, aRepositoryIsMadeWithAllFoldersAboveIt) {
  GitRepository other;
  std::string folder = other.beside("a/b ü/c");
  auto [made, error] = create(URL::fileURL(folder, true));
  ASSERT_TRUE(made) << error.description();
  EXPECT_EQ(made->URL(), URL::fileURL(folder, true));
  EXPECT_EQ(other.run({"-C", folder, "symbolic-ref", "HEAD"}), "refs/heads/main");
  EXPECT_TRUE(statusWordsOf(folder).empty());
}

TEST_F(GitRemotes, theFirstBranchIsTheOneThatTheUserHasConfigured) {
  GitRepository other;
  other.write("../config", "[init]\n\tdefaultBranch = trunk\n");
  ::setenv("GIT_CONFIG_GLOBAL", other.beside("config").c_str(), 1);
  auto [made, error] = create(URL::fileURL(other.beside("new"), true));
  ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  ASSERT_TRUE(made) << error.description();
  EXPECT_EQ(other.run({"-C", other.beside("new"), "symbolic-ref", "HEAD"}), "refs/heads/trunk");
}

TEST_F(GitRemotes, noRepositoryIsMadeWhereOneIsOrNoneCanBe) {
  GitRepository repository;
  repository.write("file", "");
  std::string head = repository.commit("one");
  std::string bare = repository.beside("bare.git");
  repository.run({"clone", "-q", "--bare", repository.root(), bare});
  repository.write("../broken/.git", "gitdir: nowhere");
  const struct {
    URL url;
    Code code;
  } rows[] = {
      {URL::fileURL(repository.root(), true), Code::repositoryExists},
      {URL::fileURL(bare, true), Code::repositoryExists},
      {URL::fileURL(repository.beside("broken"), true), Code::repositoryExists},
      {URL("https://user:secret@host/path"), Code::invalidURL},
      {URL("git@host:path"), Code::invalidURL},
      {URL("file:///a%00b"), Code::invalidURL},
      {URL(), Code::invalidURL},
  };
  for (const auto& row : rows) {
    auto [made, error] = create(row.url);
    EXPECT_FALSE(made) << row.url.absoluteString().view();
    EXPECT_TRUE(has(error, row.code)) << row.url.absoluteString().view() << ": " << error.description();
    EXPECT_THAT(error.description(), Not(HasSubstr("secret")));
  }
  auto [inFile, error] = create(URL::fileURL(repository.pathOf("file/below"), true));
  EXPECT_TRUE(error && !inFile);
  EXPECT_FALSE(underlyingMessage(error).empty()) << error.description();
  EXPECT_EQ(repository.head(), head);
}

}  // namespace
}  // namespace qrb::test
