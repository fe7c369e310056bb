// What qrbscm answers when the library asks for accounts, what of it is saved, and where the secrets go.
#include "AccountManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>

#include "ProcessReaper.h"
#include "QRBSourceControlAwaiting.h"
#include "QRBSourceControlBasicAuthenticationStrategy.h"
#include "QRBSourceControlModelPrivate.h"
#include "QRBSourceControlPathLocation.h"
#include "QRBSourceControlRemoteRepository.h"
#include "QRBSourceControlSSHKeysAuthenticationStrategy.h"
#include "QRBSourceControlSingleRepositoryAccount.h"
#include "ServiceDirectories.h"
#include "TemporaryDirectory.h"

namespace {

using host::AccountManager;
using host::SecretKey;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::Pair;
using testing::SizeIs;
using Account = QRBSourceControlAccount;
using AccountPtr = QRBSourceControlAccountPtr;
using Basic = QRBSourceControlBasicAuthenticationStrategy;
using SSHKeys = QRBSourceControlSSHKeysAuthenticationStrategy;
using Remote = QRBSourceControlRemoteRepository;
using StrategyPtr = QRBSourceControlAuthenticationStrategyPtr;

constexpr std::chrono::seconds kPatience{60};

class MemoryStore final : public host::SecretStore {
 public:
  qrb::Result<std::optional<std::string>> find(const SecretKey& key) override {
    auto found = secrets.find({key.place, key.user});
    return found == secrets.end() ? std::nullopt : std::optional(found->second);
  }
  qrb::Error store(const SecretKey& key, const std::string&, const std::string& secret) override {
    secrets[{key.place, key.user}] = secret;
    return {};
  }
  qrb::Error remove(const SecretKey& key) override {
    secrets.erase({key.place, key.user});
    return {};
  }
  std::map<std::pair<std::string, std::string>, std::string> secrets;
};

StrategyPtr basic(const char* user, const char* password = "secret") {
  return Basic::initWithUsername(user, password);
}
StrategyPtr anonymous() {
  return QRBSourceControlAuthenticationStrategy::sharedAnonymousStrategy();
}
AccountPtr account(const char* name, const char* url, StrategyPtr strategy) {
  return Account::initWithName(name, qrb::URL(url), std::move(strategy));
}

class AccountManagerTest : public testing::Test {
 protected:
  void SetUp() override { restart(); }
  void TearDown() override {
    Account::registerAccountManager(nullptr);
    EXPECT_THAT(errors, IsEmpty());
  }

  // As the next run of the program finds it.
  void restart() {
    manager = std::make_shared<AccountManager>(
        path, [this] { return store; },
        [this](const qrb::Error& error) { errors.push_back(error.localizedDescription()); });
    Account::registerAccountManager(manager);
  }
  QRBSourceControlSystemPtr system() {
    return QRBSourceControlSystem::initWithName("Git", "org.qrb.Orlix.sourcecontrol.Git", "1", ".git", {}, true, true,
                                                false, false, false, 7);
  }
  std::vector<AccountPtr> listed() {
    auto accounts = manager->list();
    EXPECT_TRUE(accounts) << accounts.error().description();
    return accounts.valueOr({});
  }
  std::vector<std::string> names() {
    std::vector<std::string> found;
    for (const AccountPtr& each : listed()) found.push_back(each->accountName().str());
    return found;
  }
  std::string fileText() const {
    std::ifstream stream(path);
    return {std::istreambuf_iterator<char>(stream), {}};
  }
  void save(const AccountPtr& saved) {
    qrb::Error error = manager->save(saved);
    EXPECT_FALSE(error) << error.description();
  }

  qrb::test::TemporaryDirectory folder;
  std::string path = folder.string() + "/accounts.json";
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
  std::shared_ptr<AccountManager> manager;
  std::vector<std::string> errors;
};

TEST_F(AccountManagerTest, AnAccountSurvivesTheProgramAndItsSecretIsNowhereInTheFile) {
  auto keys = SSHKeys::initWithUsername("git", qrb::URL::fileURL("/home/ann/my key"), "hidden-phrase");
  save(account("web", "https://ann:hidden-in-url@host/", basic("x")));
  save(account("ssh", "git@host:orchard.git", keys));
  save(account("open", "https://other/", nullptr));
  save(account("odd", "https://eve:hid!hidden@odd/", basic("eve")));
  EXPECT_THAT(fileText(), Not(HasSubstr("hidden")));
  EXPECT_THAT(store->secrets, ElementsAre(Pair(Pair("file:///home/ann/my%20key", "git"), "hidden-phrase"),
                                          Pair(Pair("https://host/", "ann"), "hidden-in-url"),
                                          Pair(Pair("https://odd/", "eve"), "secret")));
  restart();
  EXPECT_THAT(names(), ElementsAre("web", "ssh", "open", "odd"));
  auto web = std::dynamic_pointer_cast<const Basic>(*manager->strategyWithSecret(listed()[0]));
  ASSERT_NE(web, nullptr);
  EXPECT_EQ(web->username(), "ann");
  EXPECT_EQ(web->password(), "hidden-in-url");
  EXPECT_EQ(listed()[0]->hostURL().absoluteString(), "https://ann@host/");
  auto ssh = *manager->strategyWithSecret(listed()[1]);
  EXPECT_TRUE(
      ssh->isEqual(SSHKeys::initWithURLDefinedUsername("git", qrb::URL::fileURL("/home/ann/my key"), "hidden-phrase")));
  EXPECT_EQ(listed()[2]->authenticationStrategy(), anonymous());
}

TEST_F(AccountManagerTest, ARepositoryGetsTheNearestAccountThatCanServeIt) {
  save(account("open", "https://host/", nullptr));
  save(account("ann", "https://host/", basic("ann")));
  save(account("group", "https://host/group", basic("bob")));
  save(account("port", "https://host:8443/", basic("carol")));
  save(account("scp", "git@host:group/", SSHKeys::initWithUsername("git", qrb::URL::fileURL("/k"), "")));
  auto disabled = account("disabled", "https://host/group/deep/", basic("dave"));
  disabled->setEnabled(false);
  save(disabled);
  restart();
  struct Case {
    const char* url;
    StrategyPtr strategy;
    const char* name;  // null: none
  };
  const Case cases[] = {
      {"https://host/r.git", anonymous(), "ann"},
      {"https://host/group/r.git", anonymous(), "group"},
      {"https://host/group.git", anonymous(), "group"},
      {"https://host/groupie/r.git", anonymous(), "ann"},
      {"https://host/group/deep/r.git", anonymous(), "group"},
      {"https://host/group/r.git", basic("ann"), "ann"},
      {"https://host/r.git", basic("bob"), nullptr},
      {"https://host/r.git", SSHKeys::initWithUsername("ann", {}, ""), nullptr},
      {"https://host:8443/r.git", anonymous(), "port"},
      {"http://host/r.git", anonymous(), nullptr},
      {"https://elsewhere/r.git", anonymous(), nullptr},
      {"https://ann:s3cr!t@host/a file.git", anonymous(), "ann"},
      {"https://host:x!@evil/r.git", anonymous(), nullptr},
      {"https://host|x@evil/r.git", anonymous(), nullptr},
      {"host|x@evil:group/r.git", anonymous(), nullptr},
      {"git@host:group/r.git", anonymous(), "scp"},
      {"ssh://git@host/group/r.git", anonymous(), "scp"},
      {"other@host:group/r.git", anonymous(), nullptr},
      {"git@host:r.git", anonymous(), nullptr},
  };
  for (const Case& each : cases) {
    Account::registerAccountManager(nullptr);
    auto repository = Remote::initUnsavedWithURL(qrb::URL(each.url), system());
    AccountPtr found = manager->existingAccountForRepository(repository, each.strategy, false);
    EXPECT_EQ(found == nullptr ? qrb::String() : found->accountName(), qrb::String(each.name)) << each.url;
  }
}

TEST_F(AccountManagerTest, ASavedRepositoryGetsAnAccountThatIsKeptAndOnlyWithCredentialsWrittenDown) {
  auto open = Remote::initWithURL(qrb::URL("https://host/open.git"), system());
  EXPECT_FALSE(std::filesystem::exists(path)) << "there is nothing worth saving in an anonymous account";
  EXPECT_EQ(Remote::initWithURL(qrb::URL("https://host/open.git"), system())->account(), open->account());

  auto closed = Remote::initWithURL(qrb::URL("https://host/closed.git"), system(), basic("ann"));
  EXPECT_THAT(fileText(), HasSubstr("https://host/closed.git"));
  auto unsaved =
      Remote::initWithURLUnsavedAuthenticationStrategy(qrb::URL("https://host/other.git"), system(), basic("bob"));
  EXPECT_THAT(fileText(), Not(HasSubstr("other.git")));
  restart();
  // The next run finds it with its secret.
  auto again = Remote::initWithURL(qrb::URL("https://host/closed.git"), system());
  EXPECT_TRUE(again->authenticationStrategy()->isEqual(basic("ann")));
  EXPECT_EQ(names().size(), 1u);
}

TEST_F(AccountManagerTest, AChangeIsSavedInThePlaceOfWhatItWasAndLeavesTheRest) {
  save(account("web", "https://host/", basic("ann", "first")));
  std::string text = fileText();
  text.insert(text.find("\"QRBSourceControlAccountNameKey\""), "\"colour\": \"red\", ");
  std::ofstream(path) << text;
  restart();
  AccountPtr web = listed()[0];
  web->setAuthenticationStrategy(basic("anna", "second"));
  EXPECT_THAT(fileText(), HasSubstr("\"colour\": \"red\""));
  EXPECT_THAT(store->secrets, ElementsAre(Pair(Pair("https://host/", "anna"), "second")));
  restart();
  ASSERT_THAT(listed(), SizeIs(1));
  EXPECT_EQ(host::usernameOf(listed()[0]->authenticationStrategy()), "anna");

  web->setSavingDisabled(true);
  std::string before = fileText();
  web->setAuthenticationStrategy(basic("nobody"));
  account("stranger", "https://host/", basic("x"))->setAuthenticationStrategy(basic("y"));
  EXPECT_EQ(fileText(), before);
}

TEST_F(AccountManagerTest, WhatThisVersionDoesNotUnderstandIsSkippedAndKept) {
  const char* odd = R"({"QRBSourceControlAccountDefaultsKey": [
    {"QRBSourceControlAccountAuthTypeKey": 64, "QRBSourceControlAccountURLKey": "https://later/"},
    {"QRBSourceControlAccountAuthTypeKey": "2", "QRBSourceControlAccountURLKey": "https://text/"},
    {"QRBSourceControlAccountAuthTypeKey": 1},
    {},
    {"QRBSourceControlAccountAuthTypeKey": 1, "QRBSourceControlAccountURLKey": "https://good/", "enabled": "?"}
  ]})";
  std::ofstream(path) << odd;
  ASSERT_THAT(listed(), SizeIs(1));
  EXPECT_EQ(listed()[0]->hostURL().absoluteString(), "https://good/");
  save(account("web", "https://host/", basic("ann")));
  EXPECT_EQ(nlohmann::json::parse(fileText())["QRBSourceControlAccountDefaultsKey"].size(), 6u);
}

// Through a plug-in process

class RemoteAccounts : public AccountManagerTest {
 protected:
  void SetUp() override {
    AccountManagerTest::SetUp();
    qrb::ServiceDirectories::registerDirectory(QRB_REMOTES_PLUGIN_FOLDER);
  }
  void TearDown() override {
    EXPECT_TRUE(qrb::ProcessReaper::shared().drain(kPatience));
    qrb::ServiceDirectories::unregisterAll();
    AccountManagerTest::TearDown();
  }
  QRBSourceControlRemoteRepositoriesPtr listRemotes() {
    auto [completion, future] =
        qrb::futureCompletion<QRBSourceControlRemoteRepositoryPtr, QRBSourceControlRemoteRepositoriesPtr>();
    repository->listRemoteRepositoriesWithCompletionBlock(completion);
    EXPECT_EQ(future.wait_for(kPatience), std::future_status::ready);
    auto [primary, remotes, error] = future.get();
    EXPECT_FALSE(error) << error.description();
    EXPECT_EQ(primary, *remotes->find("origin"));
    EXPECT_EQ(*remotes->find("again"), *remotes->find("origin")) << "one object came twice";
    return remotes;
  }

  QRBSourceControlRepositoryPtr repository =
      QRBSourceControlRepository::initWithURL(qrb::URL::fileURL("/orchard"), system());
};

TEST_F(RemoteAccounts, ARepositoryThatIsKnownComesBackAsItselfWithWhatIsNew) {
  auto known = Remote::initWithURL(qrb::URL("https://host/orchard.git"), system(), basic("ann"));
  known->setEnforceTrustedServerFingerprint(false);
  auto remotes = listRemotes();
  EXPECT_EQ(*remotes->find("origin"), known);
  EXPECT_EQ(known->identifier(), "listed");
  EXPECT_TRUE(known->enforceTrustedServerFingerprint());
  EXPECT_EQ(known->trustedServerFingerprint(), "seen");
  EXPECT_TRUE(known->authenticationStrategy()->isEqual(basic("ann"))) << "the account is the one it had";

  known->setTrustedServerFingerprint("chosen");
  listRemotes();
  EXPECT_EQ(known->trustedServerFingerprint(), "chosen");
}

TEST_F(RemoteAccounts, AnUnknownRepositoryGetsTheAccountThatIsKeptLikeItsOwn) {
  auto kept = account("open", "https://host/orchard.git", nullptr);
  save(kept);
  auto remote = *listRemotes()->find("origin");
  EXPECT_EQ(remote->account(), kept);
}

TEST_F(RemoteAccounts, AnUnknownRepositoryBringsItsOwnAccountWhichServesItAndIsKept) {
  auto remote = *listRemotes()->find("origin");
  auto single = std::dynamic_pointer_cast<QRBSourceControlSingleRepositoryAccount>(remote->account());
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->repository(), remote);
  EXPECT_THAT(listed(), ElementsAre(remote->account()));
  EXPECT_FALSE(std::filesystem::exists(path)) << "listing remotes must not fill the user's list";
}

TEST_F(RemoteAccounts, ARepositoryThatMovesToItsRootIsTheOneKnownThereAndTakesTheAccountKeptForIt) {
  auto withSubpaths = QRBSourceControlSystem::initWithName("Git", "org.qrb.Orlix.sourcecontrol.Git", "1", ".git", {},
                                                           true, true, true, true, false, 7);
  auto moved = [&](const QRBSourceControlRemoteRepositoryPtr& remote) {
    auto [completion, future] =
        qrb::futureCompletion<QRBSourceControlRemoteRepositoryPtr, QRBSourceControlPathLocationPtr>();
    remote->updateRepositoryURLRootWithCompletionBlock(completion);
    EXPECT_EQ(future.wait_for(kPatience), std::future_status::ready);
    auto [chosen, below, error] = future.get();
    EXPECT_FALSE(error) << error.description();
    EXPECT_EQ(below->relativePath(), "trunk");
    EXPECT_EQ(remote->URL(), qrb::URL("https://host/orchard.git"));
    return chosen;
  };
  auto alone = Remote::initUnsavedWithURL(qrb::URL("https://elsewhere/trunk"), withSubpaths);
  AccountPtr own = alone->account();
  EXPECT_EQ(moved(alone), alone);
  EXPECT_EQ(own->hostURL(), alone->URL()) << "its own account goes with it";
  save(account("kept", "https://host/", basic("ann")));
  auto known = Remote::initWithURL(qrb::URL("https://host/orchard.git"), withSubpaths);
  auto below = Remote::initUnsavedWithURL(qrb::URL("https://elsewhere/trunk"), withSubpaths);
  EXPECT_EQ(moved(below), known);
  EXPECT_EQ(below->account()->accountName(), "kept");
}

TEST_F(AccountManagerTest, TrustInAServerIsKeptWithItsAccountsOrWithANewOne) {
  ASSERT_FALSE(manager->save(account("web", "https://host/", basic("ann"))));
  auto served = Remote::initUnsavedWithURL(qrb::URL("https://host/orchard.git"), nullptr);
  auto other = Remote::initUnsavedWithURL(qrb::URL("https://ann:s3cr!t@other/orchard.git"), nullptr);
  ASSERT_FALSE(manager->trust(served, "one"));
  ASSERT_FALSE(manager->trust(other, "two"));
  ASSERT_FALSE(manager->trust(other, "three"));
  restart();
  EXPECT_EQ(manager->existingFingerprintForRepository(served).view(), "one");
  EXPECT_EQ(manager->existingFingerprintForRepository(other).view(), "three");
  std::vector<AccountPtr> accounts = listed();
  ASSERT_THAT(accounts, SizeIs(2));
  EXPECT_EQ(accounts[1]->hostURL().absoluteString().view(), "https://ann@other/orchard.git");
}

}  // namespace
