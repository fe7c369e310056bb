#include "consumer.h"

#include <qrb/Secrecy.h>

void usePlatform() {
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
  qrb::drainServiceOutput();
  int called = 0;
  qrb::on([](auto function) { function(); }, [&called](int number) { called = number; })(7);
  expect(called == 7, "a callback runs where it is to");
  qrb::runOnMainThread([] {});
  expect(qrb::drainMainQueue() == 1, "a host without an executor drains the main queue");
  qrb::Dictionary dictionary = {{"list", qrb::Dictionary::array({1, "x"})}, {"gone", nullptr}};
  expect(dictionary.remove("gone") && dictionary.find("gone") == nullptr, "a dictionary loses a key");
  expect(dictionary.jsonText() == R"({"list":[1,"x"]})", "a dictionary is written in JSON");
  qrb::Error error("domain", -7, {{QRBSourceControlSSHFingerprint, qrb::String("F")}}, qrb::Error("behind", 2));
  expect(error.domain() == "domain" && error.code() == -7 && error.cause().code() == 2 &&
             !error.localizedDescription().empty() && error.userInfo(QRBSourceControlSSHFingerprint) == "F",
         "an error has parts");
  qrb::Error untrusted("domain", -7, {{QRBSourceControlSSLFingerprintSHA256, qrb::String("AB")}});
  expect(untrusted.userInfo(QRBSourceControlSSLFingerprintSHA256) == "AB", "an error shows a fingerprint to people");
  using Validator = QRBSourceControlSSLTrustValidator;
  expect(Validator::fingerprintOfCertificate("abc") == "A9993E364706816ABA3E25717850C26C9CD0D89D" &&
             !Validator::shouldTrustServer(qrb::URL("http://example.com"), {}, {}),
         "who shows no certificate is not trusted");
}
