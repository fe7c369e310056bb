#include <gmock/gmock.h>

#include "GitHTTPServer.h"
#include "LoopbackServers.h"
#include "NetworkTesting.h"
#include "QRBSourceControlSSLTrustValidator.h"
#include "ServerTrustQuery.h"
#include "ServiceDirectories.h"
#include "SubversionTesting.h"
#include "TestAuthority.h"

// Whom hosts and plug-ins trust. Each server shows certificates of the test's own making on loopback and hands on what
// comes to one that serves Git and Subversion.
namespace qrb::test {
namespace {

using testing::AllOf;
using testing::Contains;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using Validator = QRBSourceControlSSLTrustValidator;

const std::string wrongFingerprint(40, 'A');

/// The descriptor of the other system.
struct Subversion : SubversionTest {
  using SubversionTest::system;
};

class TrustTest : public NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    if (!GitHTTPServer::isInstalled()) GTEST_SKIP() << "Apache is not installed";
    std::filesystem::create_directories(pathOf("authority"));
    _authority = std::make_unique<TestAuthority>(pathOf("authority"));
    // As the system's own authorities, for each who looks for them.
    setVariable("SSL_CERT_FILE", _authority->file());
    setVariable("GIT_SSL_CAINFO", _authority->file());
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      setVariable(name, std::nullopt);
    }
    _origin.write("file", "1");
    _origin.commit("one");
    GitHTTPServer::Options options{TestCertificate::make(home(), "unused")};
    options.moreModules = {"dav", "dav_svn"};
    options.moreConfiguration = "<Location /svn>\nDAV svn\nSVNPath " + _other.pathOf("repository") + "\n</Location>\n";
    std::filesystem::permissions(_other.pathOf(""), std::filesystem::perms(0755));
    if (::geteuid() == 0) _other.run({"chown", "-R", "nobody:", _other.pathOf("repository")});
    _backend = std::make_unique<GitHTTPServer>(pathOf("served"), options);
    _backend->serve("origin.git", _origin.root());
    std::string plain = _backend->url("");
    _backendPort = std::stoi(plain.substr(plain.rfind(':') + 1));
  }

  TestAuthority& authority() { return *_authority; }
  ThreadedServer::Serve showing(const IssuedCertificate& shown, const std::string& statusFile = "") const {
    return [shown, statusFile, port = _backendPort](int client, int) { serveTLS(client, shown, statusFile, port); };
  }
  static std::string addressOf(const ThreadedServer& server, const std::string& host = "localhost") {
    return "https://" + host + ":" + std::to_string(server.port());
  }
  static Remote trusting(Remote remote, const std::string& fingerprint) {
    remote->setTrustedServerFingerprint(fingerprint);
    return remote;
  }
  static Remote gitAt(const std::string& server, const std::string& fingerprint = "") {
    return trusting(remoteAt(server + "/git/origin.git"), fingerprint);
  }
  static Remote subversionAt(const std::string& server, const std::string& fingerprint = "") {
    return trusting(QRBSourceControlRemoteRepository::initUnsavedWithURL(URL(server + "/svn"), Subversion::system()),
                    fingerprint);
  }
  /// What a request has come to, in a word: "in"; "asks" whether to trust the fingerprint of that certificate;
  /// "refuses" for good; "fails" to reach the server.
  static std::string outcome(const Error& error, const IssuedCertificate& shown) {
    if (!error) return "in";
    if (!has(error, Code::authenticationSSLCertificateInvalid)) {
      return has(error, Code::remoteRepositoryNotFound) ? "fails" : error.description() + underlyingMessage(error);
    }
    String fingerprint = error.userInfo(QRBSourceControlSSHFingerprint);
    String beside = error.userInfo(QRBSourceControlSSLFingerprintSHA256);
    if (fingerprint.empty() && beside.empty()) return "refuses";
    EXPECT_EQ(beside, String(shown.fingerprint(GNUTLS_DIG_SHA256)));
    return fingerprint == String(shown.fingerprint()) ? "asks" : "asks of another, " + fingerprint.str();
  }
  /// With no fingerprint, the right one and a wrong one, each to a server that has served nobody yet.
  static std::vector<std::string> outcomes(const ThreadedServer::Serve& serve, const IssuedCertificate& trusted,
                                           const IssuedCertificate& shown,
                                           Remote (*remote)(const std::string&, const std::string&)) {
    std::vector<std::string> result;
    for (const std::string& fingerprint : {std::string(), trusted.fingerprint(), wrongFingerprint}) {
      ThreadedServer server(serve);
      result.push_back(outcome(validate(remote(addressOf(server), fingerprint)), shown));
    }
    return result;
  }
  static ServerTrustQuery queryOf(const ThreadedServer& server) {
    ServerTrustQuery query;
    query.program = ServiceDirectories::ownProgram("qrb-server-certificate");
    query.host = "localhost";
    query.port = std::to_string(server.port());
    return query;
  }

  std::unique_ptr<TestAuthority> _authority;
  GitRepository _origin;
  SubversionRepository _other;
  std::unique_ptr<GitHTTPServer> _backend;
  int _backendPort = 0;
};

using Outcomes = std::vector<std::string>;

TEST_F(TrustTest, everyKindOfCertificateIsJudgedAlikeByHostAndPlugIns) {
  using Faults = std::vector<TrustFault>;
  CertificateWish expired, early, other, forgeable, damaged, own;
  expired.until = -60;
  early.from = 60;
  other.name = "other.example";
  forgeable.digest = GNUTLS_DIG_SHA1;
  damaged.isDamaged = own.isSelfSigned = true;
  CertificateWish ownExpired = own;
  ownExpired.until = -60;
  const Outcomes mayAsk{"asks", "in", "asks"};
  const Outcomes never{"refuses", "refuses", "refuses"};
  // Without a fingerprint the tool decides, and Subversion's library does not heed what servers hand out of
  // revocations.
  const Outcomes unlessAlone{"in", "refuses", "refuses"};
  const struct {
    const char* what;
    CertificateWish wish;
    TrustVerdict verdict;
    Faults faults;
    Outcomes git;
    std::optional<Outcomes> subversion = {};
    bool isRevoked = false;
  } rows[] = {
      {"good", {}, TrustVerdict::trusted, {}, {"in", "in", "asks"}},
      {"self-signed", own, TrustVerdict::recoverableFailure, {TrustFault::unknownIssuer}, mayAsk},
      {"expired", expired, TrustVerdict::recoverableFailure, {TrustFault::expired}, mayAsk},
      {"self-signed and expired",
       ownExpired,
       TrustVerdict::recoverableFailure,
       {TrustFault::unknownIssuer, TrustFault::expired},
       mayAsk},
      {"not yet valid", early, TrustVerdict::recoverableFailure, {TrustFault::notYetValid}, mayAsk},
      {"another name", other, TrustVerdict::recoverableFailure, {TrustFault::otherName}, mayAsk},
      {"revoked", {}, TrustVerdict::fatalFailure, {TrustFault::revoked}, never, unlessAlone, true},
      {"signed by SHA-1", forgeable, TrustVerdict::fatalFailure, {TrustFault::brokenAlgorithm}, never},
      {"damaged", damaged, TrustVerdict::fatalFailure, {TrustFault::badSignature}, never},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    IssuedCertificate shown = authority().issue(row.wish);
    auto serve = showing(shown, row.isRevoked ? authority().revoke(shown) : "");
    ThreadedServer server(serve);
    URL address(addressOf(server));
    ProtectionSpacePtr space = Validator::protectionSpaceOfServer(address);
    ASSERT_TRUE(space);
    EXPECT_EQ(space->host, "localhost");
    EXPECT_EQ(space->port, server.port());
    EXPECT_THAT(space->serverTrust->faults, testing::UnorderedElementsAreArray(row.faults));
    EXPECT_EQ(space->serverTrust->verdict(), row.verdict);
    EXPECT_EQ(space->serverTrust->certificates, std::vector{shown.der()});
    EXPECT_EQ(Validator::fingerprintOfServer(address), String(shown.fingerprint()));
    EXPECT_EQ(Validator::fingerprintOfTrust(Validator::trustOfServer(address)), String(shown.fingerprint()));
    std::string right = shown.fingerprint();
    std::ranges::transform(right, right.begin(), [](unsigned char digit) { return std::tolower(digit); });
    bool isTrusted = row.verdict == TrustVerdict::trusted;
    bool isSaved = row.verdict != TrustVerdict::fatalFailure;
    EXPECT_EQ(Validator::shouldTrustServer(address, {}, {}), isTrusted);
    EXPECT_EQ(Validator::shouldTrustServer(address, right, {}), isTrusted) << "what is expected replaces no trust";
    EXPECT_EQ(Validator::shouldTrustServer(address, {}, right), isSaved);
    EXPECT_EQ(Validator::shouldTrustServer(address, right, right), isSaved);
    EXPECT_EQ(Validator::shouldTrustServer(address, {}, wrongFingerprint), isTrusted);
    EXPECT_FALSE(Validator::shouldTrustServer(address, wrongFingerprint, right));
    EXPECT_EQ(outcomes(serve, shown, shown, &gitAt), row.git) << "Git";
    EXPECT_EQ(outcomes(serve, shown, shown, &subversionAt), row.subversion.value_or(row.git)) << "Subversion";
  }
}

TEST_F(TrustTest, whereNoCertificateIsToBeHadNobodyIsTrusted) {
  CertificateWish own;
  own.isSelfSigned = true;
  IssuedCertificate any = authority().issue(own);
  const struct {
    const char* what;
    ThreadedServer::Serve serve;
    /// Subversion's library tries for ever to reach a server that hangs up.
    bool isForSubversion;
  } rows[] = {
      {"no TLS", [](int client, int) { sendAll(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"); },
       true},
      {"a server that hangs up", [](int, int) {}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ThreadedServer server(row.serve);
    EXPECT_FALSE(Validator::protectionSpaceOfServer(URL(addressOf(server))));
    EXPECT_FALSE(Validator::fingerprintOfServer(URL(addressOf(server))));
    EXPECT_FALSE(Validator::shouldTrustServer(URL(addressOf(server)), {}, any.fingerprint()));
    for (const std::string& each : outcomes(row.serve, any, any, &gitAt)) EXPECT_EQ(each, "fails") << "Git";
    if (!row.isForSubversion) continue;
    for (const std::string& each : outcomes(row.serve, any, any, &subversionAt)) {
      EXPECT_NE(each, "in") << "Subversion";
      EXPECT_NE(each, "asks") << "Subversion";
    }
  }
  // Addresses of other kinds are not even asked: the server would show a good certificate.
  ThreadedServer good(showing(authority().issue()));
  std::string rest = addressOf(good).substr(5);
  for (const std::string scheme : {"ssh", "svn", "http", "svn+ssh", "ftp"}) {
    EXPECT_FALSE(Validator::trustOfServer(URL(scheme + rest))) << scheme;
    EXPECT_FALSE(Validator::shouldTrustServer(URL(scheme + rest), {}, {})) << scheme;
  }
  EXPECT_TRUE(Validator::shouldTrustServer(URL("HTTPS" + rest), {}, {}));
  EXPECT_FALSE(Validator::trustOfServer(URL()));
  EXPECT_FALSE(Validator::fingerprintOfTrust(nullptr));
  EXPECT_FALSE(Validator::fingerprintOfTrust(std::make_shared<const ServerTrust>()));
  EXPECT_FALSE(Validator::fingerprintOfCertificate(""));
}

TEST_F(TrustTest, oneClockRunsOverTheWholeQueryHoweverOftenTheServerIsHeardOf) {
  auto waitForEnd = [](int client) {
    char byte;
    while (::recv(client, &byte, 1, 0) > 0) {
    }
  };
  const struct {
    const char* what;
    ThreadedServer::Serve serve;
  } rows[] = {
      {"silent", [&](int client, int) { waitForEnd(client); }},
      {"byte by byte",
       [](int client, int) {
         // The beginning of a message that is long in coming.
         sendAll(client, {"\x16\x03\x03\x40\x00\x02\x00\x3f\xfc\x03\x03", 11});
         for (int count = 0; count < 16000 && sendAll(client, "a"); ++count) ::poll(nullptr, 0, 25);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ThreadedServer server(row.serve);
    std::chrono::milliseconds patience(300);
    EXPECT_FALSE(Validator::protectionSpaceOfServer(URL(addressOf(server)), patience));
    EXPECT_FALSE(Validator::shouldTrustServer(URL(addressOf(server)), {}, {}, patience));
    ServerTrustQuery query = queryOf(server);
    query.patience = patience;
    std::string reason;
    EXPECT_FALSE(query.ask(reason));
    EXPECT_THAT(reason, HasSubstr("in time"));
    // A proxy that is as slow has the same clock.
    query.host = "nobody.example";
    query.proxy = HTTPProxy{"127.0.0.1", std::to_string(server.port()), "", ""};
    reason.clear();
    EXPECT_FALSE(query.ask(reason));
    EXPECT_THAT(reason, HasSubstr("in time"));
  }
}

TEST_F(TrustTest, aServerThatShowsOneCertificateAndThenAnotherGetsNobodyIn) {
  CertificateWish own;
  own.isSelfSigned = true;
  IssuedCertificate first = authority().issue(own);
  IssuedCertificate second = authority().issue(own);
  auto serve = [&](int client, int number) { showing(number == 0 ? first : second)(client, number); };
  // Git asks for the key that was judged. The error is about what was shown last.
  ThreadedServer server(serve);
  EXPECT_EQ(outcome(validate(gitAt(addressOf(server), first.fingerprint())), second), "asks");
  // Subversion's library connects first, and its certificate has to be the one that is judged.
  EXPECT_EQ(outcomes(serve, first, second, &subversionAt), (Outcomes{"refuses", "refuses", "refuses"}));
}

TEST_F(TrustTest, behindAProxyTheCertificateIsFetchedThroughIt) {
  CertificateWish wish;
  wish.name = "behind.example";
  wish.isSelfSigned = true;
  IssuedCertificate shown = authority().issue(wish);
  ThreadedServer server(showing(shown));
  ConnectProxy proxy("Basic YWRhOnAgdw==");
  std::string address = addressOf(server, wish.name);
  std::string of = "http://ada:p%20w@127.0.0.1:" + std::to_string(proxy.port());
  std::string config = pathOf("config");
  setVariable("GIT_CONFIG_GLOBAL", config);
  auto configure = [&](const std::string& text) { std::ofstream(config) << text; };
  auto git = [&](const std::string& fingerprint) { return outcome(validate(gitAt(address, fingerprint)), shown); };
  configure("");
  EXPECT_EQ(git(shown.fingerprint()), "fails") << "the server was found without the proxy";
  EXPECT_FALSE(Validator::trustOfServer(URL(address)));
  EXPECT_THAT(proxy.requests(), IsEmpty());

  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    setVariable(name, of);
    EXPECT_EQ(Validator::fingerprintOfServer(URL(address)), String(shown.fingerprint())) << name;
    EXPECT_EQ(git(shown.fingerprint()), "in") << name;
    setVariable(name, std::nullopt);
  }
  const std::string settings[] = {"[http]\n\tproxy = " + of + "\n", "[http]\n\tproxy = http://127.0.0.1:1\n[http \"" +
                                                                        address + "\"]\n\tproxy = " + of + "\n"};
  for (const std::string& text : settings) {
    // What is set counts before the environment.
    setVariable("https_proxy", "http://127.0.0.1:1");
    configure(text);
    EXPECT_EQ(git(""), "asks") << text;
    EXPECT_EQ(git(shown.fingerprint()), "in") << text;
    EXPECT_EQ(git(wrongFingerprint), "asks") << text;
  }
  // A proxy of the remote's own counts before all.
  configure("");
  GitRepository clone = GitRepository::cloneOf(_origin.root());
  clone.run({"remote", "set-url", "origin", address + "/git/origin.git"});
  clone.run({"config", "remote.origin.proxy", of});
  Error fetched = fetch(gitAt(address, shown.fingerprint()), clone.root());
  EXPECT_FALSE(fetched) << fetched.description() << underlyingMessage(fetched);
  // None at all, where that is said.
  setVariable("https_proxy", of);
  configure("[http]\n\tproxy =\n");
  EXPECT_EQ(git(shown.fingerprint()), "fails");
  configure("");
  setVariable("no_proxy", ".example");
  EXPECT_EQ(git(shown.fingerprint()), "fails");
  EXPECT_FALSE(Validator::trustOfServer(URL(address)));
  setVariable("no_proxy", std::nullopt);
  EXPECT_THAT(proxy.requests(),
              Not(Contains(Not(AllOf(HasSubstr("CONNECT behind.example:"), Not(HasSubstr("GET ")))))));

  // Whoever is sent away is told why, without the password.
  setVariable("https_proxy", "http://ada:hidden@127.0.0.1:" + std::to_string(proxy.port()));
  Error refused = validate(gitAt(address, shown.fingerprint()));
  EXPECT_THAT(underlyingMessage(refused), AllOf(HasSubstr("407"), Not(HasSubstr("hidden"))));
  setVariable("https_proxy", "socks5://127.0.0.1:1080");
  refused = validate(gitAt(address, shown.fingerprint()));
  EXPECT_THAT(underlyingMessage(refused), HasSubstr("another kind than HTTP"));

  // Subversion's own configuration names its proxies.
  setVariable("https_proxy", std::nullopt);
  auto subversion = [&](const std::string& fingerprint) {
    return outcome(validate(subversionAt(address, fingerprint)), shown);
  };
  std::string general = "[global]\nhttp-proxy-host = 127.0.0.1\nhttp-proxy-port = " + std::to_string(proxy.port()) +
                        "\nhttp-proxy-username = ada\nhttp-proxy-password = p w\n";
  std::filesystem::create_directories(home() + "/.subversion");
  std::ofstream(home() + "/.subversion/servers") << general;
  EXPECT_EQ(subversion(""), "asks");
  EXPECT_EQ(subversion(shown.fingerprint()), "in");
  EXPECT_EQ(subversion(wrongFingerprint), "asks");
  std::ofstream(home() + "/.subversion/servers") << general << "http-proxy-exceptions = *.example\n";
  EXPECT_NE(subversion(shown.fingerprint()), "in");
}

}  // namespace
}  // namespace qrb::test
