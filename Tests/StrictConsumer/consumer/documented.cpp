#include "documented.h"

#include <QRBSourceControl/QRBSourceControl.h>
#include <qrb/Secrecy.h>

namespace {

// A plug-in and an address book are made by deriving from these.
class PlugIn final : public QRBSourceControlPlugInPrimary {};

}  // namespace

// Called, as a host would, where that asks for no process.
void useWhatIsDocumented(void (*expect)(bool holds, const char* what)) {
  expect(qrb::URL::fileURL("/a").absoluteString() == "file:///a", "a path is a URL");
  qrb::ServiceDirectories::registerDirectory("/nonexistent");
  expect(qrb::ServiceDirectories::directories().size() == 2, "a folder of services is registered");
  qrb::ServiceDirectories::unregisterAll();
  expect(containsSearchTerm("E", "e", nullptr), "a search does not ask for case");
  expect(!qrb::launchPathForTask("git", "/opt/bin").empty(), "a tool has a place");
  expect(!qrb::isValidUTF8("\xFF") && qrb::isValidUTF8(qrb::replacingInvalidUTF8("\xFF")), "bytes become text");
  expect(qrb::standardizedPath("a/../b") == "b" && qrb::pathComponents("a/b").size() == 2, "paths have parts");
  expect(qrb::withoutPasswordsOfURLs("https://jo:secret@example.com").find("secret") == std::string::npos,
         "a password is not shown");
  expect(qrb::sandboxSupport().version >= 0, "the kernel says what it limits");
  std::string secret = "secret";
  const qrb::SecretText held(secret);
  qrb::wipe(secret);
  expect(held.view() == "secret" && secret.empty(), "a secret is held and wiped");
  expect(!QRBSourceControlStatusWords(1).empty(), "a status has words");
  auto manager = QRBSourceControlManager::sharedInstance();
  manager->setDiscoveryTimeLimit(std::chrono::seconds(30));
  auto observer = manager->observeServiceFailures([](const QRBSourceControlServiceFailure&) {});
  QRBSourceControlAccount::registerAccountManager(nullptr);
  qrb::Error problem;
  expect(!QRBSourceControlWorkspaceBlueprint::validateDictionary(qrb::Dictionary(), &problem) && problem,
         "what is no blueprint is refused");
  qrb::drainServiceOutput();
  qrb::runOnMainThread([] {});
  expect(qrb::drainMainQueue() == 1, "a host without an executor drains the main queue");
  expect(std::make_shared<PlugIn>() != nullptr, "a plug-in can be made");
}
