#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "ArchiveError.h"
#include "KeyedArchiver.h"
#include "ModelTesting.h"
#include "QRBSourceControlSystemPlaceholder.h"
#include "ValuePrinters.h"

namespace {

using System = QRBSourceControlSystem;
using Placeholder = QRBSourceControlSystemPlaceholder;
using qrb::String;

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

}  // namespace
