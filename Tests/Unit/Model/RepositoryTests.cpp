#include "QRBSourceControlRepository.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "ModelTesting.h"
#include "QRBSourceControlError.h"
#include "QRBSourceControlIdentifiers.h"
#include "QRBSourceControlRemoteRepository.h"

namespace {

using qrb::test::makeSystem;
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

// A request that the system cannot serve is answered before it returns, and without values.
TEST(Repository, WhatTheSystemCannotDoIsRefusedAtOnceWithTheErrorThatNamesIt) {
  const qrb::URL url("file:///r");
  const qrb::Error distributed = QRBSourceControlError_SystemDistributedRepositoriesUnsupported();
  for (const QRBSourceControlSystemPtr& system : {makeSystem(), QRBSourceControlSystemPtr()}) {
    RepositoryPtr local = Repository::initWithURL(url, "r", system);
    auto remote = QRBSourceControlRemoteRepository::initUnsavedWithURL(url, system);
    std::vector<qrb::Error> told;
    auto answer = [&](auto... values) {
      told.push_back(std::get<sizeof...(values) - 1>(std::make_tuple(values...)));
      EXPECT_EQ((std::size_t{values == decltype(values)()} + ...), sizeof...(values) - 1);
    };
    const std::pair<qrb::Error, QRBSourceControlCancellablePtr> requests[] = {
        {QRBSourceControlError_SystemBranchAndTagLocationsUnsupported(),
         local->automaticallyDetectBranchAndTagLocationsFromPath(nullptr, answer)},
        {QRBSourceControlError_SystemBrowsingRepositoriesUnsupported(), local->listSubpathsAtPath(nullptr, answer)},
        {QRBSourceControlError_SystemRootURLOfRepositoriesUnsupported(),
         remote->updateRepositoryURLRootWithCompletionBlock(answer)},
        {distributed, local->listRemoteBranchesForBranchAndTagLocations(nullptr, answer)},
        {distributed, local->listRemoteRepositoriesWithCompletionBlock(answer)},
        {distributed, local->remoteBranchForBranch(nullptr, answer)},
        {distributed, local->addRemoteRepository(nullptr, "x", answer)},
        {distributed, local->removeRemoteRepositoryNamed("x", answer)},
        {distributed, local->downloadUpdatesFromRemoteRepository(nullptr, {}, answer)},
        {distributed, local->uploadCommitsToRemoteRepository(nullptr, nullptr, {}, answer)},
        {distributed, Repository::createRepositoryAtFileURL(url, system, answer)}};
    ASSERT_EQ(told.size(), std::size(requests));
    for (std::size_t place = 0; place < told.size(); ++place) {
      EXPECT_EQ(told[place], requests[place].first) << place;
      EXPECT_EQ(requests[place].second, nullptr) << place;
    }
    EXPECT_EQ(remote->URL(), url);
  }
  EXPECT_EQ(make()->removeRemoteRepositoryNamed("x", {}), nullptr) << "nobody need listen";
}

}  // namespace
