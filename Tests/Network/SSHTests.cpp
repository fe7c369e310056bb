#include "SSHServer.h"

#include <signal.h>

#include "NetworkTesting.h"
#include "TestGate.h"

namespace qrb::test {
namespace {

constexpr const char* passphrase = "pass $(touch x) '\"\\ phrase";

/// An agent with one key, for as long as the object lives.
class SSHAgent {
 public:
  SSHAgent(const std::string& socket, const std::string& key) : _socket(socket) {
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "SSH_AUTH_SOCK=" + socket};
    std::string said = runProgram({"ssh-agent", "-a", socket}, environment, "/").output;
    std::string name = "SSH_AGENT_PID=";
    _process = std::stoi(said.substr(said.find(name) + name.size()));
    EXPECT_EQ(runProgram({"ssh-add", "-q", key}, environment, "/").status, 0);
  }
  ~SSHAgent() { ::kill(_process, SIGTERM); }
  SSHAgent(const SSHAgent&) = delete;
  SSHAgent& operator=(const SSHAgent&) = delete;
  const std::string& socket() const { return _socket; }

 private:
  const std::string _socket;
  pid_t _process = -1;
};

class SSHTest : public NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    if (!SSHServer::isInstalled()) GTEST_SKIP() << "no SSH server is installed";
    _origin.write("file", "1");
    _one = _origin.commit("one");
    _origin.run({"clone", "-q", "--bare", _origin.root(), pathOf("origin.git")});
    makeSSHKey(pathOf("server/host"));
    makeSSHKey(pathOf("my %h keys/plain"));
    makeSSHKey(pathOf("my %h keys/protected"), passphrase);
    makeSSHKey(pathOf("my %h keys/stranger"));
    std::ofstream(pathOf("server/admitted"))
        << textOf(pathOf("my %h keys/plain.pub")) << textOf(pathOf("my %h keys/protected.pub"));
    _server = std::make_unique<SSHServer>(pathOf("server"));
    know(pathOf("server/host.pub"));
  }
  void know(const std::string& publicKey) {
    std::ofstream(home() + "/.ssh/known_hosts") << _server->knownHostLine(publicKey);
  }
  /// Without a user's name when it is empty.
  std::string url(const std::string& user = SSHServer::user()) const { return server(user) + pathOf("origin.git"); }
  std::string server(const std::string& user = SSHServer::user()) const {
    return "ssh://" + user + (user.empty() ? "" : "@") + "127.0.0.1:" + std::to_string(_server->port());
  }
  Remote remoteWith(const std::string& key, const std::string& secret = "") const {
    return remoteAt(url(), keyAt(pathOf("my %h keys/" + key), secret));
  }
  std::string hostFingerprint() const { return sshFingerprint(pathOf("server/host.pub")); }

  GitRepository _origin;
  std::string _one;
  std::unique_ptr<SSHServer> _server;
};

TEST_F(SSHTest, eachWayOfLoggingInEndsAsItShould) {
  makeSSHKey(pathOf("my %h keys/readable"));
  std::filesystem::permissions(pathOf("my %h keys/readable"), std::filesystem::perms(0644));
  std::ofstream(pathOf("my %h keys/nonsense")) << "-----BEGIN OPENSSH PRIVATE KEY-----\nnonsense\n";
  std::filesystem::permissions(pathOf("my %h keys/nonsense"), std::filesystem::perms(0600));
  const struct {
    const char* what;
    Remote remote;
    std::optional<Code> code;
  } cases[] = {
      {"a key", remoteWith("plain"), std::nullopt},
      {"a key and a passphrase that it does not need", remoteWith("plain", "x"), std::nullopt},
      {"a protected key", remoteWith("protected", passphrase), std::nullopt},
      {"a user named by the strategy", remoteAt(url(""), keyAt(pathOf("my %h keys/plain"), "", SSHServer::user())),
       std::nullopt},
      {"another user named by the strategy", remoteAt(url(""), keyAt(pathOf("my %h keys/plain"), "", "somebody")),
       Code::authenticationCredentialsInvalid},
      {"a wrong passphrase", remoteWith("protected", "wrong"), Code::authenticationCredentialsInvalid},
      {"no passphrase", remoteWith("protected"), Code::authenticationCredentialsInvalid},
      {"a key that is not admitted", remoteWith("stranger"), Code::authenticationCredentialsInvalid},
      {"no key", remoteAt(url()), Code::authenticationStrategyUnsupported},
      {"a password", remoteAt(url(), passwordOf(SSHServer::user(), "x")), Code::authenticationCredentialsInvalid},
      {"a missing key", remoteWith("none"), Code::authenticationSSHKeyNotFound},
      {"a key that all can read", remoteWith("readable"), Code::authenticationSSHKeyPermissionsInvalid},
      {"a file that is no key", remoteWith("nonsense"), Code::authenticationSSHKeyInvalid},
      {"a user that is an option", remoteAt(url(""), keyAt(pathOf("my %h keys/plain"), "", "-oProxyCommand=x")),
       Code::authenticationCredentialsInvalid},
      {"a repository that is not there", remoteAt(url() + "x", keyAt(pathOf("my %h keys/plain"))),
       Code::remoteRepositoryNotFound},
      {"a server without a repository", remoteAt(server(), keyAt(pathOf("my %h keys/plain"))), std::nullopt},
      {"a server without a repository, and a stranger", remoteAt(server() + "/", keyAt(pathOf("my %h keys/stranger"))),
       Code::authenticationCredentialsInvalid},
      {"nobody there", remoteAt("ssh://127.0.0.1:1/x", keyAt(pathOf("my %h keys/plain"))),
       Code::remoteRepositoryNotFound},
  };
  for (const auto& each : cases) {
    Error error = validate(each.remote);
    if (each.code) {
      EXPECT_TRUE(has(error, *each.code)) << each.what << ": " << error.description() << underlyingMessage(error);
    } else {
      EXPECT_FALSE(error) << each.what << ": " << error.description() << underlyingMessage(error);
    }
  }
}

TEST_F(SSHTest, anAgentAndTheUsualKeysServeWhereTheRequestBringsNothing) {
  {
    SSHAgent agent(pathOf("agent"), pathOf("my %h keys/plain"));
    setVariable("SSH_AUTH_SOCK", agent.socket());
    Error error = validate(remoteAt(url()));
    EXPECT_FALSE(error) << error.description() << underlyingMessage(error);
    EXPECT_FALSE(validate(remoteAt(url(""), passwordOf(SSHServer::user(), "")))) << "a name alone brings no password";
    // A named key is the one to use, whatever the agent could do.
    EXPECT_TRUE(has(validate(remoteWith("stranger")), Code::authenticationCredentialsInvalid));
  }
  setVariable("SSH_AUTH_SOCK", std::nullopt);
  std::filesystem::copy(pathOf("my %h keys/protected"), home() + "/.ssh/id_ed25519");
  EXPECT_TRUE(has(validate(remoteAt(url())), Code::authenticationStrategyUnsupported)) << "nobody is asked";
  Strategy usual = QRBSourceControlSSHKeysAuthenticationStrategy::initWithUsername("", {}, passphrase);
  EXPECT_FALSE(validate(remoteAt(url(), usual)));
}

TEST_F(SSHTest, everyRequestGoesThroughAProtectedKey) {
  Remote remote = remoteWith("protected", passphrase);
  auto [workingCopy, error] = clone(remote, pathOf("clone"));
  ASSERT_TRUE(workingCopy) << error.description() << underlyingMessage(error);
  EXPECT_EQ(git(pathOf("clone"), {"rev-parse", "HEAD"}), _one);
  EXPECT_FALSE(fetch(remote, pathOf("clone")));
  git(pathOf("clone"), {"-c", "user.name=x", "-c", "user.email=x@y", "commit", "-q", "--allow-empty", "-m", "two"});
  EXPECT_FALSE(push(remote, pathOf("clone")));
  EXPECT_EQ(git(pathOf("origin.git"), {"rev-parse", "main"}), git(pathOf("clone"), {"rev-parse", "HEAD"}));
  EXPECT_FALSE(update(pathOf("clone"), remote));
}

TEST_F(SSHTest, aServerThatIsNotTheKnownOneIsToldWithItsFingerprint) {
  makeSSHKey(pathOf("my %h keys/other-host"));
  std::string known = home() + "/.ssh/known_hosts";
  for (bool isKnownOtherwise : {false, true}) {
    std::ofstream(known) << (isKnownOtherwise ? _server->knownHostLine(pathOf("my %h keys/other-host.pub")) : "");
    std::string before = textOf(known);
    Error error = validate(remoteWith("plain"));
    EXPECT_TRUE(has(error, Code::authenticationSSHFingerprintInvalid)) << error.description();
    EXPECT_EQ(error.userInfo(QRBSourceControlSSHFingerprint), String(hostFingerprint()));
    EXPECT_EQ(textOf(known), before) << "whom to trust is for the user to say";
  }
}

TEST_F(SSHTest, aTrustedFingerprintLetsExactlyThatServerThrough) {
  makeSSHKey(pathOf("my %h keys/other-host"));
  std::string other = sshFingerprint(pathOf("my %h keys/other-host.pub"));
  std::string known = home() + "/.ssh/known_hosts";
  const std::string lines[] = {"", _server->knownHostLine(pathOf("my %h keys/other-host.pub")),
                               _server->knownHostLine(pathOf("server/host.pub"))};
  for (const std::string& line : lines) {
    std::ofstream(known) << line;
    bool isKnown = &line == &lines[2];
    for (bool isEnforced : {true, false}) {
      Remote remote = remoteWith("plain");
      remote->setEnforceTrustedServerFingerprint(isEnforced);
      remote->setTrustedServerFingerprint(hostFingerprint());
      Error right = validate(remote);
      EXPECT_FALSE(right) << right.description() << underlyingMessage(right);
      remote->setTrustedServerFingerprint(other);
      Error wrong = validate(remote);
      if (isKnown && !isEnforced) {
        EXPECT_FALSE(wrong) << "the user's known hosts count beside the fingerprint";
      } else {
        EXPECT_TRUE(has(wrong, Code::authenticationSSHFingerprintInvalid)) << wrong.description();
        EXPECT_EQ(wrong.userInfo(QRBSourceControlSSHFingerprint), String(hostFingerprint()));
      }
    }
    EXPECT_EQ(textOf(known), line);
  }
}

TEST_F(SSHTest, aServerThatLetsNobodyIntoARepositorySaysSo) {
  std::ofstream(pathOf("refuse")) << "echo 'ERROR: Permission to ada/x denied to bob.' >&2\nexit 1\n";
  _server = std::make_unique<SSHServer>(pathOf("server"), "ForceCommand sh " + pathOf("refuse") + "\n");
  know(pathOf("server/host.pub"));
  Error error = validate(remoteWith("plain"));
  EXPECT_TRUE(has(error, Code::authenticationPermissionDenied)) << error.description() << underlyingMessage(error);
}

TEST_F(SSHTest, aRepositoryDoesNotChooseHowItIsReached) {
  GitRepository clone = GitRepository::cloneOf(pathOf("origin.git"));
  clone.run({"remote", "set-url", "origin", url()});
  std::string touch = "touch " + pathOf("trace") + ";";
  clone.run({"config", "core.sshCommand", touch});
  clone.run({"config", "core.askPass", touch});
  clone.run({"config", "remote.origin.uploadpack", touch});
  clone.run({"config", "remote.origin.vcs", "ext"});
  Error error = fetch(remoteWith("plain"), clone.root());
  EXPECT_FALSE(error) << error.description() << underlyingMessage(error);
  EXPECT_FALSE(std::filesystem::exists(pathOf("trace")));
}

}  // namespace
}  // namespace qrb::test
