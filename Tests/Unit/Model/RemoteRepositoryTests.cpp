#include "QRBSourceControlRemoteRepository.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "ModelTesting.h"
#include "QRBSourceControlAccount.h"
#include "QRBSourceControlAccountManager.h"
#include "QRBSourceControlBasicAuthenticationStrategy.h"

namespace {

using qrb::test::makeSystem;
using Remote = QRBSourceControlRemoteRepository;
using RemotePtr = QRBSourceControlRemoteRepositoryPtr;
using StrategyPtr = QRBSourceControlAuthenticationStrategyPtr;
using AccountPtr = QRBSourceControlAccountPtr;

qrb::URL kURL("https://host/r.git");

StrategyPtr basic() {
  return QRBSourceControlBasicAuthenticationStrategy::initWithUsername("ann", "secret");
}
AccountPtr account() {
  return QRBSourceControlAccount::initWithName("server", kURL, basic());
}

// Keeps what it is given, and makes nothing by itself unless told.
class AccountManager final : public QRBSourceControlAccountManager {
 public:
  void accountChanged(const AccountPtr&, const qrb::String&) override { ++changes; }
  AccountPtr existingAccountForRepository(const RemotePtr&, const StrategyPtr& strategy, bool createIfNeeded) override {
    strategies.push_back(strategy);
    createRequests.push_back(createIfNeeded);
    return accountForRepository;
  }
  qrb::String existingFingerprintForRepository(const RemotePtr&) override { return "fingerprint"; }
  void addAccount(const AccountPtr& added) override { accounts.push_back(added); }
  RemotePtr knownRepositoryForURL(const qrb::URL& url, const QRBSourceControlSystemPtr& system) override {
    return known != nullptr && known->URL() == url && known->sourceControlSystem()->isEqual(system) ? known : nullptr;
  }
  AccountPtr existingAccountLikeAccount(const AccountPtr& like, bool addingIfNew) override {
    if (addingIfNew) accounts.push_back(like);
    return like;
  }
  bool keeps(const AccountPtr& sought) const {
    return std::find(accounts.begin(), accounts.end(), sought) != accounts.end();
  }

  std::vector<AccountPtr> accounts;
  std::vector<StrategyPtr> strategies;
  std::vector<bool> createRequests;
  AccountPtr accountForRepository;
  RemotePtr known;
  int changes = 0;
};

class RemoteRepository : public testing::Test {
 protected:
  ~RemoteRepository() override { QRBSourceControlAccount::registerAccountManager(nullptr); }
  void useManager() { QRBSourceControlAccount::registerAccountManager(manager); }

  std::shared_ptr<AccountManager> manager = std::make_shared<AccountManager>();
  QRBSourceControlSystemPtr system = makeSystem();
};

TEST_F(RemoteRepository, ObserversOfTheStrategyFollowTheCurrentAccount) {
  AccountPtr first = account();
  RemotePtr remote = Remote::initWithURLUnsavedAccount(kURL, system, first);
  std::vector<StrategyPtr> heard;
  auto token = remote->observeAuthenticationStrategy([&] { heard.push_back(remote->authenticationStrategy()); });
  StrategyPtr strategies[] = {basic(), basic(), basic()};
  first->setAuthenticationStrategy(strategies[0]);
  AccountPtr second = QRBSourceControlAccount::initWithName("second", kURL, strategies[1]);
  remote->setAccount(second);
  first->setAuthenticationStrategy(basic());
  second->setAuthenticationStrategy(strategies[2]);
  remote->setAccount(nullptr);
  second->setAuthenticationStrategy(basic());
  EXPECT_THAT(heard, testing::ElementsAre(strategies[0], strategies[1], strategies[2], nullptr));
  token.reset();
  remote->setAccount(first);
  EXPECT_EQ(heard.size(), 4u);
}

TEST_F(RemoteRepository, AccountsMayBeReplacedAndSetWhileTheStrategyIsObserved) {
  AccountPtr accounts[] = {account(), account()};
  for (const AccountPtr& each : accounts) each->setSavingDisabled(true);
  RemotePtr remote = Remote::initWithURLUnsavedAccount(kURL, system, accounts[0]);
  std::atomic<int> heard = 0;
  auto token = remote->observeAuthenticationStrategy([&] {
    if (remote->authenticationStrategy() != nullptr) ++heard;
  });
  std::thread setter([&] {
    for (int i = 0; i < 1000; ++i) accounts[i % 2]->setAuthenticationStrategy(basic());
  });
  for (int i = 0; i < 1000; ++i) remote->setAccount(accounts[i % 2]);
  setter.join();
  EXPECT_GE(heard, 1000);
  // Whoever won, the one account that is left is the one that is heard.
  remote->setAccount(accounts[0]);
  heard = 0;
  accounts[0]->setAuthenticationStrategy(basic());
  accounts[1]->setAuthenticationStrategy(basic());
  EXPECT_EQ(heard, 1);
}

TEST_F(RemoteRepository, EveryInitialiserSavesOrNotAndIdentifiesAsItsNameSays) {
  struct Case {
    const char* what;
    std::function<RemotePtr()> make;
    bool save;
    bool givesAccount;
    qrb::String identifier;
    qrb::String secondaryIdentifier;
  };
  const qrb::String none;
  const Case cases[] = {
      {"URL", [&] { return Remote::initWithURL(kURL, system); }, true, false, none, none},
      {"unsaved", [&] { return Remote::initUnsavedWithURL(kURL, "i", "s", system); }, false, false, "i", "s"},
      {"account", [&] { return Remote::initWithURL(kURL, "i", system, account()); }, true, true, "i", none},
      {"unsaved account", [&] { return Remote::initWithURLUnsavedAccount(kURL, system, account()); }, false, true, none,
       none},
      {"strategy", [&] { return Remote::initWithURL(kURL, "i", "s", system, basic()); }, true, false, "i", "s"},
      {"no secondary", [&] { return Remote::initWithURL(kURL, "i", {}, system, basic()); }, true, false, "i", none},
      {"unsaved strategy",
       [&] { return Remote::initWithURLUnsavedAuthenticationStrategy(kURL, "i", "s", system, basic()); }, false, false,
       "i", "s"},
  };
  useManager();
  for (const Case& each : cases) {
    manager->accounts.clear();
    manager->createRequests.clear();
    RemotePtr remote = each.make();
    ASSERT_NE(remote->account(), nullptr) << each.what;
    EXPECT_EQ(remote->account()->savingDisabled(), !each.save) << each.what;
    EXPECT_EQ(remote->identifier(), each.identifier) << each.what;
    if (each.secondaryIdentifier) {
      EXPECT_EQ(remote->secondaryIdentifier(), each.secondaryIdentifier) << each.what;
    } else {
      EXPECT_EQ(remote->secondaryIdentifier().size(), 7u) << each.what;
    }
    if (each.givesAccount) {
      EXPECT_EQ(manager->keeps(remote->account()), each.save) << each.what;
      EXPECT_TRUE(manager->createRequests.empty()) << each.what;
    } else {
      EXPECT_THAT(manager->createRequests, testing::ElementsAre(each.save)) << each.what;
      EXPECT_EQ(remote->trustedServerFingerprint(), "fingerprint") << each.what;
    }
  }
  EXPECT_EQ(manager->changes, 0) << "building an account reports nothing";
}

TEST_F(RemoteRepository, DecodingOneThatIsKnownGivesTheKnownOneWithWhatTheArchiveAdds) {
  struct Case {
    bool knownEnforces, decodedEnforces, enforces;
    qrb::String knownFingerprint, decodedFingerprint, fingerprint;
  };
  const Case cases[] = {
      {false, false, false, {}, {}, {}},
      {true, false, true, {}, "decoded", "decoded"},
      {false, true, true, "known", {}, "known"},
      {true, true, true, "known", "decoded", "known"},
  };
  for (const Case& each : cases) {
    QRBSourceControlAccount::registerAccountManager(nullptr);
    RemotePtr archived = Remote::initWithURL(kURL, "archived", system, basic());
    archived->setEnforceTrustedServerFingerprint(each.decodedEnforces);
    archived->setTrustedServerFingerprint(each.decodedFingerprint);
    std::string data = qrb::KeyedArchiver::archivedData(archived);
    RemotePtr known = Remote::initWithURL(kURL, "known", system, account());
    known->setEnforceTrustedServerFingerprint(each.knownEnforces);
    known->setTrustedServerFingerprint(each.knownFingerprint);
    AccountPtr knownAccount = known->account();
    manager->known = known;
    manager->accounts.clear();
    useManager();
    EXPECT_EQ(qrb::KeyedUnarchiver::unarchivedObject<Remote>(data), known);
    EXPECT_EQ(known->identifier(), "archived");
    EXPECT_EQ(known->enforceTrustedServerFingerprint(), each.enforces);
    EXPECT_EQ(known->trustedServerFingerprint(), each.fingerprint);
    EXPECT_EQ(known->account(), knownAccount);
    EXPECT_TRUE(manager->accounts.empty()) << "the account of the archive is dropped";
  }
}

TEST_F(RemoteRepository, ShowsItsStrategyButNoSecret) {
  RemotePtr remote = Remote::initWithURL(qrb::URL("https://bob:hidden@host/r.git"), system, basic());
  EXPECT_THAT(remote->description(), testing::StartsWith("QRBSourceControlRemoteRepository:https://bob@host/r.git "));
  EXPECT_THAT(remote->description(), testing::HasSubstr(" Authentication:Basic Authentication ("));
  EXPECT_THAT(remote->description(), testing::Not(testing::HasSubstr("secret")));
  EXPECT_THAT(remote->description(), testing::Not(testing::HasSubstr("hidden")));
  EXPECT_EQ(remote->anonymousURL(), kURL);
}

}  // namespace
