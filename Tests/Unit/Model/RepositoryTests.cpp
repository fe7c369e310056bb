#include "QRBSourceControlRepository.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "ModelTesting.h"
#include "QRBSourceControlError.h"
#include "QRBSourceControlIdentifiers.h"

namespace {

using qrb::test::Capabilities;
using qrb::test::makeSystem;
using qrb::test::throughArchive;
using Repository = QRBSourceControlRepository;
using RepositoryPtr = QRBSourceControlRepositoryPtr;

RepositoryPtr make(const char* url = "https://host/group/Tools.git") {
  return Repository::initWithURL(qrb::URL(url), "identifier", makeSystem());
}

TEST(Repository, IsShownByTheEndOfItsURL) {
  struct Case {
    const char* url;
    const char* name;
  };
  const Case cases[] = {{"https://host/group/Tools.git", "Tools"},
                        {"https://host/My%20Repo.git", "My Repo"},
                        {"https://host/group/Tools.git/", "Tools"},
                        {"user@host:group/Tools.git", "Tools"},
                        {"file:///srv/a.b.git", "a.b"},
                        {"https://ann:s3cr!t@host", "ann@host"},
                        {"file:///srv/plain", "plain"}};
  for (const Case& each : cases) EXPECT_EQ(make(each.url)->displayName(), each.name) << each.url;
  EXPECT_FALSE(Repository::initWithURL({}, makeSystem())->displayName().has_value());
}

TEST(Repository, EveryOneIsKnownByItsOwnIdAndTheSecondaryIdentifierFollowsFromIt) {
  RepositoryPtr one = make();
  RepositoryPtr other = make();
  EXPECT_NE(one->_id(), other->_id());
  EXPECT_NE(one->secondaryIdentifier(), other->secondaryIdentifier());
  EXPECT_EQ(one->secondaryIdentifier(), identifierFromURL(one->URL(), one->_id()));
  EXPECT_FALSE(one->isEqual(other));
  EXPECT_FALSE(Repository::initWithURL(one->URL(), makeSystem())->identifier().has_value());
}

TEST(Repository, CrossesAnArchiveUnderItsId) {
  RepositoryPtr repository = make();
  repository->setSecondaryIdentifier("SECOND");
  RepositoryPtr decoded = throughArchive(repository);
  EXPECT_EQ(decoded->_id(), repository->_id());
  EXPECT_EQ(decoded->URL(), repository->URL());
  EXPECT_EQ(decoded->identifier(), "identifier");
  EXPECT_EQ(decoded->secondaryIdentifier(), "SECOND");
  EXPECT_TRUE(decoded->sourceControlSystem()->isEqual(repository->sourceControlSystem()));
  RepositoryPtr bare = throughArchive(Repository::initWithURL({}, nullptr));
  EXPECT_FALSE(bare->URL());
  EXPECT_EQ(bare->sourceControlSystem(), nullptr);
}

TEST(Repository, TheDescriptionNamesItAndShowsNoPassword) {
  RepositoryPtr repository = make();
  repository->setSecondaryIdentifier("SECOND");
  EXPECT_EQ(repository->description(),
            "QRBSourceControlRepository:https://host/group/Tools.git System:Test (test.system 1.0) "
            "(identifier+++SECOND)");
  EXPECT_THAT(make("https://ann:secret@host/r.git")->description(), testing::Not(testing::HasSubstr("secret")));
  EXPECT_THAT(make("https://ann@host/r.git")->description(), testing::HasSubstr("ann@host"));
}

TEST(Repository, FieldsMayBeReplacedWhileOthersReadThem) {
  RepositoryPtr repository = make();
  const qrb::String texts[] = {"a text of some length", "another text, of another length"};
  repository->set_id(texts[0]);
  repository->setIdentifier(texts[0]);
  std::thread writer([&] {
    for (int i = 0; i < 5000; ++i) {
      repository->set_id(texts[i % 2]);
      repository->setIdentifier(texts[i % 2]);
    }
  });
  bool foreign = false;
  for (int i = 0; i < 5000; ++i) {
    for (const qrb::String& text : {repository->_id(), repository->identifier()}) {
      foreign = foreign || (text != texts[0] && text != texts[1]);
    }
  }
  writer.join();
  EXPECT_FALSE(foreign);
}

// A request that the system cannot serve: made of a repository, it is answered before it returns.
struct Refusal {
  const char* request;
  qrb::Error expected;
  std::function<QRBSourceControlCancellablePtr(Repository&, std::function<void(qrb::Error, bool empty)>)> make;
};

std::vector<Refusal> refusals() {
  using Answer = std::function<void(qrb::Error, bool)>;
  qrb::Error distributed = QRBSourceControlError_SystemDistributedRepositoriesUnsupported();
  auto plain = [](const Answer& answer) { return [answer](qrb::Error error) { answer(error, true); }; };
  return {
      {"detect locations", QRBSourceControlError_SystemBranchAndTagLocationsUnsupported(),
       [](Repository& r, const Answer& answer) {
         return r.automaticallyDetectBranchAndTagLocationsFromPath(
             nullptr, [answer](auto location, auto layout, qrb::Error error) {
               answer(error, location == nullptr && layout == nullptr);
             });
       }},
      {"list subpaths", QRBSourceControlError_SystemBrowsingRepositoriesUnsupported(),
       [](Repository& r, const Answer& answer) {
         return r.listSubpathsAtPath(nullptr, [answer](auto paths, qrb::Error error) { answer(error, paths.empty()); });
       }},
      {"list remote branches", distributed,
       [](Repository& r, const Answer& answer) {
         return r.listRemoteBranchesForBranchAndTagLocations(nullptr,
                                                             [answer](auto all, auto byRemote, qrb::Error error) {
                                                               answer(error, all.empty() && byRemote == nullptr);
                                                             });
       }},
      {"list remotes", distributed,
       [](Repository& r, const Answer& answer) {
         return r.listRemoteRepositoriesWithCompletionBlock([answer](auto primary, auto byName, qrb::Error error) {
           answer(error, primary == nullptr && byName == nullptr);
         });
       }},
      {"remote branch", distributed,
       [](Repository& r, const Answer& answer) {
         return r.remoteBranchForBranch(nullptr,
                                        [answer](auto branch, qrb::Error error) { answer(error, branch == nullptr); });
       }},
      {"add remote", distributed,
       [plain](Repository& r, const Answer& answer) { return r.addRemoteRepository(nullptr, "x", plain(answer)); }},
      {"remove remote", distributed,
       [plain](Repository& r, const Answer& answer) { return r.removeRemoteRepositoryNamed("x", plain(answer)); }},
      {"download", distributed,
       [plain](Repository& r, const Answer& answer) {
         return r.downloadUpdatesFromRemoteRepository(nullptr, {}, plain(answer));
       }},
      {"upload", distributed,
       [plain](Repository& r, const Answer& answer) {
         return r.uploadCommitsToRemoteRepository(nullptr, nullptr, {}, plain(answer));
       }},
      {"create", distributed,
       [](Repository& r, const Answer& answer) {
         return Repository::createRepositoryAtFileURL(
             qrb::URL("file:///r"), r.sourceControlSystem(),
             [answer](auto made, qrb::Error error) { answer(error, made == nullptr); });
       }},
  };
}

TEST(Repository, WhatTheSystemCannotDoIsRefusedAtOnceWithTheErrorThatNamesIt) {
  for (const QRBSourceControlSystemPtr& system : {makeSystem(), QRBSourceControlSystemPtr()}) {
    RepositoryPtr repository = Repository::initWithURL(qrb::URL("file:///r"), "r", system);
    for (const Refusal& refusal : refusals()) {
      int answers = 0;
      auto answer = [&](const qrb::Error& error, bool empty) {
        ++answers;
        EXPECT_EQ(error, refusal.expected) << refusal.request;
        EXPECT_TRUE(empty) << refusal.request;
      };
      EXPECT_EQ(refusal.make(*repository, answer), nullptr) << refusal.request;
      EXPECT_EQ(answers, 1) << refusal.request;
    }
  }
  EXPECT_EQ(make()->removeRemoteRepositoryNamed("x", {}), nullptr) << "nobody need listen";
}

}  // namespace
