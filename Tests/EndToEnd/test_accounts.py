"""qrbscm accounts keeps the list in a private file and secrets out of everyone's sight; the log shows people by name."""

import json
import os
import select
import shutil
import signal
import stat
import subprocess

from hosting import HOST, PATIENCE, HostTest, main

SECRET = "hidden-correct horse"
EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../Examples/python-plug-in",
                       "org.qrb.Orlix.sourcecontrol.Git")


class AccountsTest(HostTest):
    def setUp(self):
        super().setUp()
        self.environment["XDG_CONFIG_HOME"] = os.path.join(self.folder, "config")
        self.file = os.path.join(self.folder, "config", "qrbscm", "accounts.json")

    def accounts(self, *arguments, status=0, data=None):
        """The texts of a run; without a terminal, as the supervisor of the tests has none to lend."""
        result = subprocess.run([HOST, "accounts", *arguments], env=self.environment, cwd=self.folder, timeout=PATIENCE,
                                input=data or b"", capture_output=True, start_new_session=True)
        self.assertEqual(result.returncode, status, result.stderr.decode())
        return result.stdout.decode(), result.stderr.decode()

    def listed(self):
        return json.loads(self.accounts("list", "--json")[0])

    def content(self):
        with open(self.file, encoding="utf-8") as file:
            return file.read()


class Accounts(AccountsTest):
    def test_what_is_added_is_listed_until_it_is_removed(self):
        key = os.path.join(self.folder, "key")
        self.write(self.folder, "key")
        self.assertEqual(self.listed(), [])
        self.accounts("add", "open", "https://example.org/fruit.git")
        self.accounts("add", "web", "https://example.org/", "--user", "ann")
        self.accounts("add", "ssh", "git@example.org:fruit.git", "--key", "key")
        self.assertEqual(self.listed(), [
            {"name": "open", "url": "https://example.org/fruit.git", "authentication": "anonymous", "enabled": True},
            {"name": "web", "url": "https://example.org/", "authentication": "password", "username": "ann",
             "enabled": True},
            {"name": "ssh", "url": "git@example.org:fruit.git", "authentication": "sshKey", "username": "git",
             "keyFile": key, "enabled": True}])
        self.assertEqual(stat.S_IMODE(os.stat(self.file).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(self.file)).st_mode), 0o700)
        self.accounts("remove", "web")
        self.assertEqual([account["name"] for account in self.listed()], ["open", "ssh"])

    def test_what_cannot_be_done_is_refused_and_changes_nothing(self):
        self.accounts("add", "web", "https://example.org/", "--user", "ann")
        before = self.content()
        for arguments, reason in [
                (("add", "web", "https://other.org/"), "already"),
                (("add", "again", "https://example.org/", "--user", "ann"), "same server and user"),
                (("add", "x", "https://ann:" + SECRET.replace(" ", "!") + "@example.org/"), "holds a password"),
                (("add", "x", "nowhere"), "nowhere"),
                (("add", "x", "https://example.org/", "--key", "none"), "of no use"),
                (("add", "x", "git@example.org:r", "--key", "none"), "does not exist"),
                (("add", "x", "https://example.org/", "--password-stdin"), "without a user"),
                (("remove", "nobody"), "no account"),
                (("test", "nobody"), "no account"),
                (("test", "web", "--system", "abacus", "--password-stdin"), "abacus")]:
            with self.subTest(arguments):
                output, errors = self.accounts(*arguments, status=1, data=b"word\n")
                self.assertIn(reason, errors)
                self.assertEqual(output, "")
                self.assertEqual(self.content(), before)
        self.assertIn("--help", self.accounts(status=2)[1])
        self.assertIn("--help", self.accounts("add", "x", status=2)[1])

    def test_a_list_that_is_not_understood_is_refused_and_kept(self):
        os.makedirs(os.path.dirname(self.file))
        for text in ("{ not mine", "[]", '{"QRBSourceControlAccountDefaultsKey": [7]}'):
            with open(self.file, "w", encoding="utf-8") as file:
                file.write(text)
            for arguments in (("list",), ("add", "web", "https://example.org/"), ("remove", "web"), ("test", "web")):
                with self.subTest(text, arguments=arguments):
                    self.assertEqual(self.accounts(*arguments, status=1)[1].count(self.file), 1, "told once")
                    self.assertEqual(self.content(), text)

    def test_without_a_secret_service_no_password_is_taken_that_could_not_be_kept(self):
        self.accounts("add", "web", "https://example.org/", "--user", "ann", "--password-stdin", status=1,
                      data=SECRET.encode() + b"\n")
        self.assertFalse(os.path.exists(self.file))
        self.assertIn("asked for when it is needed",
                      self.accounts("add", "web", "https://example.org/", "--user", "ann")[1])
        # Nor is one read from a pipe unasked.
        self.assertIn("no terminal", self.accounts("test", "web", status=1, data=SECRET.encode() + b"\n")[1])

    def test_the_answer_of_a_plug_in_that_cannot_tell_is_shown_as_it_is(self):
        self.accounts("add", "open", "https://localhost:1/r.git")
        output, errors = self.accounts("test", "open", status=1)
        self.assertEqual(output, "")
        self.assertTrue(errors.startswith("qrbscm: "), errors)

    def test_a_password_is_asked_for_on_the_terminal_and_not_shown(self):
        self.accounts("add", "web", "https://localhost:1/", "--user", "ann")
        status, shown = self.converse("accounts", "test", "web",
                                      answers=[("Password of ann at https://localhost:1/:", SECRET + "\n")])
        self.assertIn("Password of ann", shown)
        self.assertNotIn("hidden", shown)
        self.assertEqual(status, 1)
        self.assertNotIn("hidden", self.content())

    def test_the_question_can_be_refused(self):
        self.accounts("add", "web", "https://localhost:1/", "--user", "ann")
        for typed, ends in (("\x03", -signal.SIGINT), ("half a pass\x03", -signal.SIGINT), ("\x04", 1)):
            with self.subTest(typed):
                status, shown = self.converse("accounts", "test", "web",
                                              answers=[("Password of ann at https://localhost:1/:", typed)])
                self.assertEqual(status, ends)
                self.assertNotIn("half", shown)


    def test_the_system_is_found_by_the_address(self):
        with open(EXAMPLE, encoding="utf-8") as example:
            text = example.read().replace("sourcecontrol.Git", "sourcecontrol.Subversion")
        text = text.replace('"name": "Git"', '"name": "Abacus", "URLHintStrings": ["abacus"]')
        text = text.replace("REQUESTS = {", 'REQUESTS = {b"validateAuthenticationOfRemoteRepository:location:'
                            'branchAndTagLocations:completionBlock:": lambda *_: open("/no such file"),')
        text = text.replace("Git is not installed", "There are no beads at abacus://ann:hid!den@host/")
        plug_in = os.path.join(self.folder, "plug-ins", "org.qrb.Orlix.sourcecontrol.Subversion")
        self.write(self.folder, plug_in, text.encode())
        os.chmod(plug_in, 0o755)
        self.accounts("add", "beads", "abacus://localhost/r")
        options = ["beads", "--plug-in-directory", os.path.dirname(plug_in)]
        self.assertIn("no beads at abacus://ann@host/", self.accounts("test", *options, status=1)[1])
        self.assertNotIn("no beads", self.accounts("test", *options, "--system", "git", status=1)[1])

    def test_waiting_for_a_password_from_a_pipe_can_be_stopped(self):
        self.accounts("add", "web", "https://localhost:1/", "--user", "ann")
        with subprocess.Popen([HOST, "accounts", "test", "web", "--password-stdin"], env=self.environment,
                              stdin=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0, pipesize=4096) as host:
            host.stdin.write(b"x" * 4096)
            self.assertTrue(select.select([], [host.stdin], [], PATIENCE)[1], "nothing was read")
            host.send_signal(signal.SIGINT)
            self.assertIn(b"cancel", host.stderr.read())
        self.assertEqual(host.returncode, -signal.SIGINT)


class SecretService(AccountsTest):
    """The same commands in a session with a real secret service, unlocked, on a bus of its own."""

    def in_session(self, script, data=b""):
        for name in ("dbus-run-session", "gnome-keyring-daemon"):
            self.assertIsNotNone(shutil.which(name), name + " is not installed")
        runtime = os.path.join(self.folder, "run")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        environment = dict(self.environment, XDG_RUNTIME_DIR=runtime, QRBSCM=HOST,
                           XDG_DATA_HOME=os.path.join(self.folder, "data"))
        # The daemon is the session's own and ends with its bus.
        start = 'printf unlock | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 99\n'
        result = subprocess.run(["dbus-run-session", "--", "sh", "-c", start + script], env=environment, input=data,
                                cwd=self.folder, capture_output=True, timeout=PATIENCE)
        self.assertNotEqual(result.returncode, 99, "the secret service did not start")
        return result.returncode, result.stdout.decode(), result.stderr.decode()

    def test_a_password_outlives_the_program_and_is_in_no_file_of_ours(self):
        ask = '"$QRBSCM" accounts test web'
        status, output, errors = self.in_session(
            '"$QRBSCM" accounts add web https://localhost:1/ --user ann --password-stdin || exit 98\n' + ask,
            SECRET.encode() + b"\n")
        # With a password at hand nothing is asked, and what is left is the plug-in's answer.
        self.assertNotEqual(status, 98, errors)
        self.assertNotIn("no terminal", errors)
        self.assertNotIn("hidden", output + errors + self.content())
        status, output, errors = self.in_session('"$QRBSCM" accounts remove web || exit 98\n'
                                                 '"$QRBSCM" accounts add web https://localhost:1/ --user ann\n' + ask)
        self.assertEqual(status, 1)
        self.assertIn("no terminal", errors, "the password of an account that was removed is still there")


class AddressBook(HostTest):
    def test_authors_are_shown_by_the_names_of_the_address_book(self):
        repository = self.repository()
        self.commit(repository, "plant", seed="1")
        self.git(repository, "-c", "user.name=bob", "-c", "user.email=bob@example.org", "commit", "--quiet",
                 "--allow-empty", "--message", "water")
        book = os.path.join(self.folder, "people")
        self.write(book, "ada.vcf", b"BEGIN:VCARD\r\nVERSION:4.0\r\nN:Love\r\n lace;Ada\r\nEMAIL:countess@home\r\n"
                                    b"EMAIL:ADA@example.org\r\nEND:VCARD\r\n")
        entries = self.json_of("log", "--address-book", book, repository)
        self.assertEqual([(entry["author"], entry["email"]) for entry in entries],
                         [("bob", "bob@example.org"), ("Ada Lovelace", "ada@example.org")])
        plain = self.run_host("log", "--address-book", book, repository)
        self.assertIn("Ada Lovelace", plain.stdout.decode())
        self.assertEqual([entry["author"] for entry in self.json_of("log", repository)], ["bob", "Ada"])

        self.write(book, "broken.vcf", b"BEGIN:VCARD\r\n")
        warned = self.run_host("log", "--address-book", book, repository)
        self.assertEqual(warned.returncode, 0)
        self.assertIn("broken.vcf:1: ", warned.stderr.decode())
        self.assertIn("Ada Lovelace", warned.stdout.decode())
        missing = self.run_host("log", "--address-book", os.path.join(self.folder, "none"), repository)
        self.assertEqual((missing.returncode, missing.stdout), (1, b""))
        self.assertIn("none", missing.stderr.decode())


if __name__ == "__main__":
    main()
