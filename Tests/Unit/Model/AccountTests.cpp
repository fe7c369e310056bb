#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ModelTesting.h"
#include "QRBSourceControlAccount.h"
#include "QRBSourceControlBasicAuthenticationStrategy.h"
#include "QRBSourceControlRemoteRepository.h"
#include "QRBSourceControlRepositoryIdentifier.h"
#include "QRBSourceControlSSHKeysAuthenticationStrategy.h"
#include "QRBSourceControlSingleRepositoryAccount.h"
#include "QRBSourceControlSystemPlaceholder.h"
#include "ValuePrinters.h"

namespace {

using Account = QRBSourceControlAccount;
using Anonymous = QRBSourceControlAuthenticationStrategy;
using Basic = QRBSourceControlBasicAuthenticationStrategy;
using Single = QRBSourceControlSingleRepositoryAccount;
using SSHKeys = QRBSourceControlSSHKeysAuthenticationStrategy;
using StrategyPtr = QRBSourceControlAuthenticationStrategyPtr;
using qrb::Dictionary;
using qrb::String;
using qrb::URL;
using qrb::test::throughArchive;

URL kKey = URL::fileURL("/home/a/.ssh/id_rsa");

URL makeURL(const char* text) {
  return URL(String(text));
}

// Notes what it hears of; keeps nothing.
class NotingManager : public QRBSourceControlAccountManager {
 public:
  std::vector<std::pair<QRBSourceControlAccountPtr, String>> changes;

  void accountChanged(const QRBSourceControlAccountPtr& account, const String& previousUsername) override {
    // The account's lock must be free here: another thread reads the account meanwhile.
    std::thread([&] { (void)account->authenticationStrategy(); }).join();
    changes.emplace_back(account, previousUsername);
  }
  QRBSourceControlAccountPtr existingAccountForRepository(const QRBSourceControlRemoteRepositoryPtr&,
                                                          const StrategyPtr&, bool) override {
    return nullptr;
  }
  String existingFingerprintForRepository(const QRBSourceControlRemoteRepositoryPtr&) override { return nullptr; }
  void addAccount(const QRBSourceControlAccountPtr&) override {}
  QRBSourceControlRemoteRepositoryPtr knownRepositoryForURL(const URL&, const QRBSourceControlSystemPtr&) override {
    return nullptr;
  }
  QRBSourceControlAccountPtr existingAccountLikeAccount(const QRBSourceControlAccountPtr& account, bool) override {
    return account;
  }
};

class Accounts : public testing::Test {
 protected:
  void SetUp() override { Account::registerAccountManager(manager); }
  void TearDown() override { Account::registerAccountManager(nullptr); }

  std::shared_ptr<NotingManager> manager = std::make_shared<NotingManager>();
};

TEST_F(Accounts, StoreWhatTheirURLLeavesOfAStrategy) {
  struct Case {
    const char* url;
    StrategyPtr given;
    StrategyPtr stored;
  };
  auto anonymous = Anonymous::sharedAnonymousStrategy();
  auto basic = Basic::initWithUsername("b", "secret");
  auto keys = SSHKeys::initWithUsername("b", kKey, "phrase");
  const Case cases[] = {
      {"https://server/x", basic, basic},
      {"https://a@server/x", basic, Basic::initWithURLDefinedUsername("a", "secret")},
      {"https://a:p@server/x", basic, Basic::initWithURLDefinedUsernameURLDefinedPassword("a", "p")},
      {"https://:p@server/x", basic, basic},
      {"ssh://server/x", keys, keys},
      {"ssh://a@server/x", keys, SSHKeys::initWithURLDefinedUsername("a", kKey, "phrase")},
      {"git@server:x", keys, SSHKeys::initWithURLDefinedUsername("git", kKey, "phrase")},
      {"https://server/x", keys, anonymous},
      {"https://a@server/x", anonymous, anonymous},
      {"https://server/x", nullptr, anonymous},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.url);
    auto stored = Account::initWithName("n", makeURL(each.url), each.given)->authenticationStrategy();
    EXPECT_TRUE(stored->isEqual(each.stored)) << stored->description();
  }
  EXPECT_THAT(manager->changes, testing::IsEmpty());
}

TEST_F(Accounts, TellTheManagerOfEachSettingWithTheUserNameBefore) {
  auto account = Account::initWithName("n", makeURL("https://server/x"), nullptr);
  auto first = Basic::initWithUsername("first", "p");
  account->setAuthenticationStrategy(first);
  account->setAuthenticationStrategy(Basic::initWithUsername("second", "p"));
  account->setAuthenticationStrategy(nullptr);
  // Refused by the URL, and told all the same.
  account->setAuthenticationStrategy(SSHKeys::initWithUsername("third", kKey, ""));
  account->updatedExistingStrategy();
  EXPECT_THAT(manager->changes,
              testing::ElementsAre(testing::Pair(account, String()), testing::Pair(account, String("first")),
                                   testing::Pair(account, String("second")), testing::Pair(account, String())));
  EXPECT_EQ(account->authenticationStrategy()->description(), "Basic Authentication (second)");
}

TEST_F(Accounts, ThatAreNotToBeSavedTellNobody) {
  auto account = Account::initWithName("n", makeURL("https://server/x"), nullptr);
  account->setSavingDisabled(true);
  account->setAuthenticationStrategy(Basic::initWithUsername("u", "p"));
  account->updatedExistingStrategy();
  EXPECT_THAT(manager->changes, testing::IsEmpty());
  account->setSavingDisabled(false);
  account->updatedExistingStrategy();
  EXPECT_EQ(manager->changes.size(), 1u);
}

TEST_F(Accounts, KeepTheirStrategyInCopiesAndArchivesWhateverTheirURLHasBecome) {
  auto strategy = Basic::initWithUsername("b", "secret");
  for (const char* url : {"https://a:p@server/x", "ssh://server/x"}) {
    auto account = Account::initWithName("n", makeURL("https://server/x"), strategy);
    account->setHostURL(makeURL(url));
    EXPECT_EQ(std::static_pointer_cast<Account>(account->copy())->authenticationStrategy(), strategy) << url;
    EXPECT_TRUE(throughArchive(account)->authenticationStrategy()->isEqual(strategy)) << url;
  }
}

TEST_F(Accounts, ShowPlainValuesAndNoSecret) {
  auto dictionaryOf = [](const char* url, StrategyPtr strategy) {
    return Account::initWithName("n", makeURL(url), std::move(strategy))->dictionaryRepresentation();
  };
  EXPECT_EQ(dictionaryOf("ssh://server/x", nullptr), Dictionary({{"QRBSourceControlAccountNameKey", "n"},
                                                                 {"QRBSourceControlAccountURLKey", "ssh://server/x"},
                                                                 {"QRBSourceControlAccountAuthTypeKey", 1}}));
  EXPECT_EQ(dictionaryOf("ssh://server/x", Basic::initWithUsername("u", "secret")),
            Dictionary({{"QRBSourceControlAccountNameKey", "n"},
                        {"QRBSourceControlAccountURLKey", "ssh://server/x"},
                        {"QRBSourceControlAccountAuthTypeKey", 2},
                        {"QRBSourceControlAccountUsernameKey", "u"}}));
  EXPECT_EQ(dictionaryOf("ssh://server/x", SSHKeys::initWithUsername("u", kKey, "secret")),
            Dictionary({{"QRBSourceControlAccountNameKey", "n"},
                        {"QRBSourceControlAccountURLKey", "ssh://server/x"},
                        {"QRBSourceControlAccountAuthTypeKey", 4},
                        {"QRBSourceControlAccountUsernameKey", "u"},
                        {"QRBSourceControlAccountSSHKeyPath", "/home/a/.ssh/id_rsa"}}));
  EXPECT_EQ(dictionaryOf("https://u:s3cr!t@server/x", nullptr)["QRBSourceControlAccountURLKey"], "https://u@server/x");
  EXPECT_EQ(Account::initWithName(nullptr, {}, nullptr)->dictionaryRepresentation(),
            Dictionary({{"QRBSourceControlAccountAuthTypeKey", 1}}));
}

TEST_F(Accounts, LetObserversReadTheStrategyTheyHearOf) {
  auto account = Account::initWithName("n", makeURL("https://server/x"), nullptr);
  std::vector<std::string> heard;
  auto token = account->observeAuthenticationStrategy(
      [&] { heard.push_back(account->authenticationStrategy()->description()); });
  account->setAuthenticationStrategy(Basic::initWithUsername("u", "p"));
  account->setAuthenticationStrategy(nullptr);
  token.reset();
  account->setAuthenticationStrategy(Basic::initWithUsername("v", "p"));
  EXPECT_THAT(heard, testing::ElementsAre("Basic Authentication (u)"));
}

TEST_F(Accounts, AreReadWhileTheyAreWritten) {
  auto account = Account::initWithName("n", makeURL("https://server/x"), Basic::initWithUsername("u0", "p0"));
  account->setSavingDisabled(true);
  std::atomic<bool> done = false;
  std::thread writer([&] {
    for (int round = 0; round < 2000; ++round) {
      String number = std::to_string(round % 10);
      account->setAuthenticationStrategy(Basic::initWithUsername("u" + number.str(), "p" + number.str()));
      account->setAccountName("n" + number.str());
    }
    done = true;
  });
  int torn = 0;
  while (!done) {
    auto strategy = std::static_pointer_cast<const Basic>(account->authenticationStrategy());
    if (strategy->username().view().substr(1) != strategy->password().view().substr(1)) ++torn;
    if (account->accountName().empty()) ++torn;
  }
  writer.join();
  EXPECT_EQ(torn, 0);
}

class SingleRepositoryAccounts : public Accounts {
 protected:
  QRBSourceControlSystemPtr system = QRBSourceControlSystemPlaceholder::initWithPlugInIdentifier("plug-in");
  QRBSourceControlRemoteRepositoryPtr repository =
      QRBSourceControlRemoteRepository::initUnsavedWithURL(makeURL("ssh://server/team/My.Tools.git"), "ID", system);
};

TEST_F(SingleRepositoryAccounts, DoNotKeepTheirRepositoryAlive) {
  auto account = Single::initWithRepository(repository, nullptr);
  EXPECT_EQ(account->repository(), repository);
  repository = nullptr;
  EXPECT_EQ(account->repository(), nullptr);
  EXPECT_FALSE(account->dictionaryRepresentation().contains("QRBSourceControlRepositoryIdentifierKey"));
  EXPECT_EQ(account->validateAuthenticationWithCompletionBlock({}), nullptr);
}

}  // namespace
