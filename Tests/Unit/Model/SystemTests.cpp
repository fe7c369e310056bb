#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "ArchiveError.h"
#include "KeyedArchiver.h"
#include "ModelTesting.h"
#include "QRBSourceControlConstants.h"
#include "QRBSourceControlError.h"
#include "QRBSourceControlSystemPlaceholder.h"
#include "ValuePrinters.h"

namespace {

using System = QRBSourceControlSystem;
using Placeholder = QRBSourceControlSystemPlaceholder;
using qrb::String;
using qrb::test::throughArchive;

QRBSourceControlSystemPtr system(String identifier, String version = "1", std::set<String> hints = {},
                                 String name = "Name", bool flag = false) {
  return System::initWithName(name, identifier, version, ".git", std::move(hints), flag, !flag, flag, !flag, flag, 6);
}

TEST(Systems, AreEqualWhenPlugInAndVersionAre) {
  auto a = system("p", "1");
  auto same = system("p", "1", {"hint"}, "Other", true);
  EXPECT_TRUE(a->isEqual(same));
  EXPECT_EQ(a->hash(), same->hash());
  EXPECT_FALSE(a->isEqual(system("q", "1")));
  EXPECT_FALSE(a->isEqual(system("p", "2")));
  EXPECT_FALSE(a->isEqual(system("p", nullptr)));
}

TEST(Systems, SurviveTheArchiveWithEveryFlag) {
  for (bool flag : {false, true}) {
    auto original = System::initWithNameLegacyPlugInForIdentifier("Näme", "p", nullptr, "current", ".svn", {"b", "a"},
                                                                  flag, !flag, flag, !flag, flag, 7);
    auto back = throughArchive(original);
    EXPECT_TRUE(back->isEqual(original));
    EXPECT_EQ(back->description(), "Näme (p (null))");
    EXPECT_EQ(back->nonLegacyIdentifier(), "current");
    EXPECT_EQ(back->workingCopyFolderIdentifier(), ".svn");
    EXPECT_THAT(back->URLHintStrings(), testing::ElementsAre("a", "b"));
    EXPECT_EQ(back->hasLocalRepository(), flag);
    EXPECT_EQ(back->supportsMultipleRemoteRepositories(), !flag);
    EXPECT_EQ(back->supportsPathLocation(), flag);
    EXPECT_EQ(back->repositoryURLIncludesSubpath(), !flag);
    EXPECT_EQ(back->requiresLocationsForBranchesAndTags(), flag);
    EXPECT_EQ(back->supportedAuthenticationTypes(), 7u);
  }
}

TEST(Systems, OfLegacyPlugInsAreToldByTheSystemTheyStandFor) {
  auto legacy = System::initWithNameLegacyPlugInForIdentifier("n", "p", "1", "current", "", {}, false, false, false,
                                                              false, false, 0);
  EXPECT_TRUE(legacy->isIsLegacyPlugIn());
  EXPECT_FALSE(legacy->isLegacyPlugIn());
  EXPECT_FALSE(system("p")->isIsLegacyPlugIn());
}

TEST(Systems, WithoutAPlugInAreAProgrammingError) {
  qrb::test::AssertionRecorder assertions;
  EXPECT_EQ(System::init(), nullptr);
  auto made = system(nullptr, "1", {}, "Still made");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->name(), "Still made");
  EXPECT_THAT(assertions.files, testing::Each("Framework/QRBSourceControlSystem"));
  EXPECT_THAT(assertions.messages,
              testing::Each("SourceControl Systems cannot be initialized without a PlugIn identifier"));
  EXPECT_EQ(assertions.messages.size(), 2u);
}

TEST(PlaceholderSystems, CanDoNothingAndAreNoRealSystem) {
  auto placeholder = Placeholder::initWithPlugInIdentifier("p");
  EXPECT_FALSE(placeholder->isUsable());
  EXPECT_FALSE(placeholder->isEqual(system("p", nullptr)));
  EXPECT_FALSE(system("p", nullptr)->isEqual(placeholder));
  EXPECT_TRUE(placeholder->isEqual(Placeholder::initWithPlugInIdentifier("p")));
  EXPECT_EQ(Placeholder::initWithPlugInIdentifier(nullptr)->description(),
            "SCMSystem Placeholder SCMSystem Placeholder");
}

TEST(PlaceholderSystems, AreNotArchivedAndNotAcceptedFromAnArchive) {
  EXPECT_FALSE(Placeholder::staticClass().supportsSecureCoding());
  EXPECT_THROW(qrb::KeyedArchiver::archivedData(Placeholder::initWithPlugInIdentifier("p")), qrb::ArchiveError);
}

TEST(PlaceholderSystems, AnswerForTheKeychainAtOnce) {
  auto placeholder = Placeholder::initWithPlugInIdentifier("p");
  std::vector<qrb::Error> errors;
  auto handle = placeholder->keychainNameFromURL(
      {}, [&](const String& name, std::uint64_t type, const String& account, const qrb::Error& error) {
        EXPECT_FALSE(name || account || type != 0);
        errors.push_back(error);
      });
  EXPECT_EQ(handle, nullptr);
  EXPECT_THAT(errors, testing::ElementsAre(QRBSourceControlError_SystemUnusable()));
  EXPECT_EQ(placeholder->keychainNameFromURL({}, {}), nullptr);
}

TEST(SystemGuess, IsTheLastThatMatchesAtAll) {
  auto git = system("git", "1", {"git", ".git"});
  auto svn = system("svn", "1", {"svn"});
  auto weak = system("weak", "1", {"example"});
  auto empty = system("empty", "1", {""});
  struct Case {
    const char* url;
    std::vector<QRBSourceControlSystemPtr> systems;
    QRBSourceControlSystemPtr guess;
  };
  const Case cases[] = {
      {"git://server/repo.git", {git, svn}, git},
      {"git://example.org/repo.git", {git, weak}, weak},
      {"git://example.org/repo.git", {weak, git}, git},
      {"svn+ssh://server/x", {git, svn}, svn},
      {"git@server:x", {git, svn}, nullptr},
      {"server:team/x.git", {git, svn}, git},
      {"https://git:svn@server/x", {git, svn}, nullptr},
      {"https://server/x", {git, svn, empty}, nullptr},
      {"git://server/x", {}, nullptr},
  };
  for (const Case& each : cases) {
    auto guess = System::bestGuessSystemForURLAmongSystems(qrb::URL(String(each.url)), each.systems);
    EXPECT_EQ(guess, each.guess) << each.url << " gave " << (guess ? guess->description() : "none");
  }
  EXPECT_EQ(System::bestGuessSystemForURLAmongSystems({}, {git, svn}), nullptr);
}

TEST(SystemIdentifiers, ConvertToTheLegacyFormAndBackWithTheKnownLoss) {
  struct Case {
    std::string_view identifier, legacy, back;
  };
  const Case cases[] = {
      {"org.qrb.Orlix.sourcecontrol.Git", "public.vcs.git", "org.qrb.Orlix.sourcecontrol.Git"},
      {"org.qrb.Orlix.sourcecontrol.Subversion", "public.vcs.subversion", "org.qrb.Orlix.sourcecontrol.Subversion"},
      {"org.qrb.Orlix.sourcecontrol.Subversion.legacy", "public.vcs.subversion",
       "org.qrb.Orlix.sourcecontrol.Subversion"},
      {"com.example.other", "com.example.other", "com.example.other"},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(ideLegacyIdentiferFromIdentifier(each.identifier), String(each.legacy));
    EXPECT_EQ(identiferFromLegacyIdentifier(each.legacy), String(each.back));
  }
  EXPECT_EQ(ideLegacyIdentiferFromIdentifier(nullptr), String());
}

}  // namespace
