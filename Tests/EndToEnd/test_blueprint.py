"""Blueprints make a workspace again as it was, tell what is wrong, keep what is secret, and lead nowhere else."""

import json
import os
import plistlib
import signal
import socket
import stat
import subprocess

import servers
from hosting import PATIENCE, main
from workspaces import BLUEPRINT, REMOTE, WorkspaceTest

SECRET = "hidden-correct horse"
BASIC = {REMOTE + "AuthenticationTypeKey": "QRBSourceControlBasicAuthenticationStrategy", REMOTE + "UsernameKey": "ann",
         REMOTE + "PasswordKey": SECRET}
KEYS = {REMOTE + "AuthenticationTypeKey": "QRBSourceControlSSHKeysAuthenticationStrategy"}


class MakingAgain(WorkspaceTest):
    PLACES = [("app",), ("libs", "core"), ("libs", "Büche rei")]

    def test_a_workspace_is_made_again_as_it_was(self):
        orchard = self.orchard()
        file = self.created()
        self.publish("core", "later")  # which the recorded revision does not have
        outcomes, _ = self.checkout(file, self.path("elsewhere"))
        self.assertEqual(outcomes, {os.path.join(*place): "checked out" for place in self.PLACES})
        for place in self.PLACES:
            ours, theirs = os.path.join(orchard, *place), self.path("elsewhere", *place)
            self.assertEqual((self.head(ours), self.branch(ours)), (self.head(theirs), self.branch(theirs)))
            self.assertEqual(self.git(theirs, "status", "--porcelain"), b"")
        self.assertEqual(self.tree(orchard), self.tree(self.path("elsewhere")))
        comparison, = self.json_of("workspace", "compare", file, "elsewhere")
        self.assertEqual(comparison["result"], "same", comparison)

    def test_a_checkout_that_nobody_reads_of_is_made_all_the_same(self):
        orchard = self.orchard()
        file = self.created()
        self.assertEqual(self.run_unread("blueprint", "checkout", file, "elsewhere").returncode, 0)
        self.assertEqual(self.tree(orchard), self.tree(self.path("elsewhere")))
        os.rename(os.path.join(self.served, "core.git"), self.path("gone"))
        result = self.run_unread("blueprint", "checkout", file, "third")
        self.assertEqual(result.returncode, 1)
        self.assertIn("1 of 3", result.stderr.decode())
        self.assertEqual(self.run_unread("blueprint", "show", file).returncode, 0)

    def test_a_branch_that_only_this_workspace_has_is_told(self):
        orchard = self.orchard()
        self.git(os.path.join(orchard, "libs", "core"), "checkout", "--quiet", "-b", "secret-plan")
        result = self.run_host("blueprint", "create", orchard, "--primary", os.path.join(orchard, "app"))
        self.assertEqual(result.returncode, 0)
        self.assertIn("libs/core: the branch secret-plan follows none", result.stderr.decode())

    def test_without_revisions_the_newest_of_each_branch_is_made(self):
        self.orchard()
        file = self.created("--no-revisions")
        newest = self.publish("core", "later")
        self.checkout(file, self.path("elsewhere"))
        self.assertEqual(self.head(self.path("elsewhere", "libs", "core")), newest)

    def test_what_no_other_machine_could_fetch_is_left_out_and_told(self):
        orchard = self.orchard()
        for name, remote in [("alone", None), ("here", self.path("sources", "core"))]:
            self.git(self.folder, "init", "--quiet", os.path.join(orchard, name))
            self.commit(os.path.join(orchard, name), name)
            if remote:
                self.git(os.path.join(orchard, name), "remote", "add", "origin", remote)
        result = self.run_host("blueprint", "create", orchard, "--primary", os.path.join(orchard, "app"), "-o", "-")
        self.assertEqual(result.returncode, 0, result.stderr)
        for name in ("alone", "here"):
            self.assertIn(f"{name}: left out", result.stderr.decode())
        paths = json.loads(result.stdout)[BLUEPRINT + "WorkingCopyPathsKey"].values()
        self.assertEqual({path.strip("/") for path in paths}, {os.path.join(*place) for place in self.PLACES})
        nothing = self.run_host("blueprint", "create", os.path.join(orchard, "here"), "-o", self.path("none.oxscmblueprint"))
        self.assertEqual(nothing.returncode, 1)
        self.assertRegex(nothing.stderr.decode(), r"left out, as(.|\n)*nothing to record")
        self.assertFalse(os.path.exists(self.path("none.oxscmblueprint")))

    def test_which_working_copy_is_the_primary_one_is_asked_where_it_is_not_clear(self):
        orchard = self.orchard()
        self.write(os.path.join(orchard, "app"), "src/Fruit.sln")
        unclear = self.run_host("blueprint", "create", orchard)
        self.assertEqual((unclear.returncode, unclear.stdout), (1, b""))
        for text in ("--primary", "libs/core"):
            self.assertIn(text, unclear.stderr.decode())
        project = os.path.join(orchard, "app", "src", "Fruit.sln")
        self.assertEqual(self.run_host("blueprint", "create", orchard, "--project", project).returncode, 0)
        shown, = self.json_of("blueprint", "show", "Fruit.oxscmblueprint")
        self.assertEqual((shown["name"], shown["project"]), ("Fruit", "src/Fruit.sln"))
        self.assertEqual([entry["url"] for entry in shown["repositories"] if entry["primary"]], [self.address("app")])
        again = self.run_host("blueprint", "create", orchard, "--project", project)
        self.assertEqual(again.returncode, 1)
        self.assertIn("--force", again.stderr.decode())
        self.assertEqual(self.run_host("blueprint", "create", orchard, "--project", project, "--force").returncode, 0)

    def test_a_working_copy_in_another_is_made_after_it(self):
        self.serve("outer")
        self.serve("inner")
        file = self.blueprint(("outer/deep/inner", self.address("inner"), "main"), ("outer", self.address("outer"), "main"))
        self.checkout(file, self.path("elsewhere"))
        self.assertEqual(self.head(self.path("elsewhere", "outer")), self.head(self.path("sources", "outer")))
        self.assertEqual(self.head(self.path("elsewhere", "outer", "deep", "inner")),
                         self.head(self.path("sources", "inner")))

    def test_a_blueprint_by_hand_is_made_and_known_again_whatever_it_calls_its_repositories(self):
        self.serve("app")
        self.git(self.path("sources", "app"), "tag", "v1")
        self.publish("app", "later")
        tag = {BLUEPRINT + "LocationTypeKey": "QRBSourceControlTag", "QRBSourceControlTagIdentifierKey": "v1"}
        branch = {BLUEPRINT + "LocationTypeKey": "QRBSourceControlBranch", "QRBSourceControlBranchIdentifierKey": "main"}
        file = self.blueprint(("new", self.address("app")), ("old", self.address("app")),
                              **{BLUEPRINT + "LocationsKey": {"id0": branch, "id1": tag}})
        self.checkout(file, self.path("elsewhere"))
        self.assertEqual(self.git(self.path("elsewhere", "old"), "describe", "--tags", "--exact-match").strip(), b"v1")
        self.assertEqual(self.branch(self.path("elsewhere", "new")), "main")
        shown, = self.json_of("blueprint", "show", file, "elsewhere")
        self.assertEqual([entry["workingCopy"]["changes"] for entry in shown["repositories"]], [0, 0])
        comparison, = self.json_of("workspace", "compare", file, "elsewhere")
        self.assertEqual([entry["state"] for entry in comparison["repositories"]], ["same", "same"], comparison)

    def test_a_server_that_wants_a_login_asks_on_the_terminal(self):
        source = self.serve("locked")
        web = servers.GitWebServer(self.served, self.environment, login=("ann", SECRET))
        self.addCleanup(web.close)
        file = self.blueprint(("place", web.address + "/locked.git", "main"))
        status, shown = self.converse("blueprint", "checkout", file, "elsewhere", answers=[
            ("User name:", "ann\n"), ("Password of ann:", SECRET + "\n")])
        self.assertEqual(status, 0, shown)
        self.assertNotIn("hidden", shown)
        self.assertEqual(self.head(self.path("elsewhere", "place")), self.head(source))

    def test_the_tree_shows_what_each_working_copy_is_on_and_its_state(self):
        orchard = self.orchard()
        file = self.created()
        self.write(os.path.join(orchard, "app"), "new")
        self.git(os.path.join(orchard, "libs", "core"), "checkout", "--quiet", "-b", "topic")
        os.rename(os.path.join(orchard, "libs", "Büche rei"), self.path("away"))
        lines = self.run_host("blueprint", "show", file, orchard).stdout.decode().splitlines()
        line = {name: next(line for line in lines if name in line) for name in ("── app", "── core", "── Büche rei")}
        for name, texts in [("── app", ["branch main", "1 change", "(primary)"]),
                            ("── core", ["branch topic", "clean, not on branch main"]),
                            ("── Büche rei", ["branch winter", "missing"])]:
            for text in texts:
                self.assertIn(text, line[name])
        self.commit(os.path.join(orchard, "app"), "ahead of what is recorded")
        self.write(os.path.join(orchard, "app"), "new", b"changed\n")
        shown, = self.json_of("blueprint", "show", file, orchard)
        found = {entry["path"].strip("/"): entry["workingCopy"] for entry in shown["repositories"]}
        self.assertEqual(found["app"]["changes"], 1)
        self.assertEqual(found["app"]["location"], {"kind": "branch", "name": "main"})
        self.assertEqual(found["libs/core"]["location"]["name"], "topic")
        self.assertIsNone(found["libs/Büche rei"])


class Trouble(WorkspaceTest):
    def test_one_that_fails_is_summarised_and_does_not_stop_the_others(self):
        self.serve("good")
        self.serve("late")
        file = self.blueprint(("a", self.address("good"), "main"), ("b", self.address("missing"), "main"),
                              ("taken", self.address("good"), "main"), ("branchless", self.address("good"), "nowhere"),
                              ("late place", self.address("late"), "main"))
        root = self.path("elsewhere")
        self.write(root, "taken/thing")
        outcomes, errors = self.checkout(file, root, status=1)
        self.assertEqual(outcomes, {"a": "checked out", "b": "failed", "taken": "failed", "branchless": "failed",
                                    "late place": "checked out"})
        self.assertIn("3 of 5", errors)
        summary = errors[errors.index("3 of 5"):]
        for place in ("\nb:\n", "\ntaken:\n", "\nbranchless:\n"):
            self.assertIn(place, summary)
        self.assertIn("nowhere", summary)
        self.assertEqual(self.tree(root) - {"a/.git", "a/file", "late place/.git", "late place/file"},
                         {"a", "taken", "taken/thing", "late place"})
        with open(os.path.join(root, "taken", "thing"), "rb") as kept:
            self.assertEqual(kept.read(), b"text\n")
        # Once nothing is in the way, the same command makes the rest.
        os.unlink(os.path.join(root, "taken", "thing"))
        self.serve("missing")
        self.git(self.path("sources", "good"), "branch", "nowhere")
        self.publish("good", "more")
        outcomes, _ = self.checkout(file, root)
        self.assertEqual(outcomes, {"a": "already there", "b": "checked out", "taken": "checked out",
                                    "branchless": "checked out", "late place": "already there"})
        # What somebody has switched since stays, and is told.
        self.git(os.path.join(root, "a"), "checkout", "--quiet", "-b", "topic")
        again = self.run_host("blueprint", "checkout", file, root)
        self.assertEqual(again.returncode, 0, again.stderr)
        lines = {line.split("  ")[1].strip(" /"): line for line in again.stdout.decode().splitlines()}
        self.assertRegex(lines["a"], r"branch topic at \w+; the blueprint says branch main$")
        self.assertNotIn("says", lines["late place"])

    def test_another_repository_in_the_place_is_in_the_way(self):
        self.serve("wanted")
        self.serve("other")
        self.clone("other", "elsewhere", "place")
        file = self.blueprint(("place", self.address("wanted"), "main"))
        before = self.head(self.path("elsewhere", "place"))
        outcomes, _ = self.checkout(file, self.path("elsewhere"), status=1)
        self.assertEqual(outcomes, {"place": "failed"})
        self.assertEqual(self.head(self.path("elsewhere", "place")), before)

    def test_paths_that_lead_out_of_the_folder_are_refused_unless_the_user_says_so(self):
        self.serve("good")
        for number, path in enumerate(["../out", "in/../../out", "%2e%2e/out", "in/..%2F..%2Fout"]):
            with self.subTest(path):
                file = self.blueprint(("in", self.address("good"), "main"), (path, self.address("good"), "main"))
                root = self.path(f"root{number}", "elsewhere")
                os.makedirs(root)
                outcomes, errors = self.checkout(file, root, status=1)
                self.assertEqual((outcomes, self.tree(self.path(f"root{number}"))), ({}, {"elsewhere"}))
                self.assertIn("--allow-outside", errors)
                self.assertIn(path, errors)
                self.assertIn(path, self.run_host("blueprint", "validate", file).stdout.decode())
                outcomes, _ = self.checkout(file, root, "--allow-outside")
                self.assertEqual(outcomes, {"in": "checked out", path: "checked out"})

    def test_no_repository_becomes_the_metadata_of_another(self):
        outer = self.serve("outer")
        self.serve("inner")
        os.symlink(".git", os.path.join(outer, "link"))
        self.publish("outer", "a link")
        paths = [".git", "sub/.GIT/x", "outer/.git/x", "outer/link/x", ".svn"]
        file = self.blueprint(("outer", self.address("outer"), "main"),
                              *[(path, self.address("inner"), "main") for path in paths])
        outcomes, errors = self.checkout(file, self.path("elsewhere"), status=1)
        self.assertEqual(outcomes, {"outer": "checked out", **{path: "failed" for path in paths}})
        self.assertEqual(errors.count("metadata"), len(paths))
        self.assertEqual(os.listdir(self.path("elsewhere")), ["outer"])
        self.assertFalse(os.path.exists(self.path("elsewhere", "outer", ".git", "x")))

    def test_a_symbolic_link_in_a_repository_leads_no_other_out_of_the_folder(self):
        outer = self.serve("outer")
        self.serve("inner")
        outside = self.path("outside")
        os.mkdir(outside)
        os.symlink(outside, os.path.join(outer, "link"))
        self.publish("outer", "a link")
        file = self.blueprint(("outer", self.address("outer"), "main"), ("outer/link/inner", self.address("inner"), "main"))
        outcomes, errors = self.checkout(file, self.path("elsewhere"), status=1)
        self.assertEqual(outcomes, {"outer": "checked out", "outer/link/inner": "failed"})
        self.assertIn("symbolic link", errors)
        self.assertEqual(os.listdir(outside), [])

    def test_an_interrupted_checkout_leaves_whole_working_copies_and_goes_on_where_it_stopped(self):
        for name in ("one", "two", "silent", "last"):
            self.serve(name)
        silence = socket.create_server(("127.0.0.1", 0))
        self.addCleanup(silence.close)
        silence.settimeout(PATIENCE)
        silent = f"git://127.0.0.1:{silence.getsockname()[1]}/silent.git"
        places = [("a", "one"), ("bb", "two"), ("ccc", "silent"), ("dddd", "last")]
        addresses = {name: self.address(name) for _, name in places}
        root = self.path("elsewhere")
        for number in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=number):
                file = self.blueprint(*[(place, {**addresses, "silent": silent}[name], "main") for place, name in places])
                host = self.start("blueprint", "checkout", file, root)
                connection, _ = silence.accept()  # the first two are there by then, and the third is under way
                os.kill(host.pid, number)
                result = self.finish(host)
                connection.close()
                self.assertEqual(result.returncode, -number)
                self.assertIn("2 of 4", result.stderr.decode())
                self.assertEqual(set(os.listdir(root)), {"a", "bb"})
                for place, name in places[:2]:
                    self.assertEqual(self.git(os.path.join(root, place), "status", "--porcelain"), b"")
                    self.assertEqual(self.head(os.path.join(root, place)), self.head(self.path("sources", name)))
        file = self.blueprint(*[(place, addresses[name], "main") for place, name in places])
        outcomes, _ = self.checkout(file, root)
        self.assertEqual(outcomes, {"a": "already there", "bb": "already there", "ccc": "checked out",
                                    "dddd": "checked out"})

    def test_files_that_are_no_blueprints_are_told_by_name(self):
        good = self.blueprint(("a", "https://example.org/a.git"), name="good")
        for name, content in [("empty", b""), ("text", b"orchard"), ("list", b"[]"), ("old", b'{"a": 1}'),
                              ("cut", b'{"' + BLUEPRINT.encode() + b'Version": 204'),
                              ("kind", json.dumps({BLUEPRINT + "Version": 204, BLUEPRINT + "NameKey": 7}).encode()),
                              ("plist.oxcheckout", b"<plist>"), ("missing", None), ("folder", "")]:
            file = self.path(name if "." in name else name + ".oxscmblueprint")
            if content == "":
                os.mkdir(file)
            elif content is not None:
                self.write(self.folder, os.path.basename(file), content)
            for command in (["show"], ["diff", good], ["checkout"], ["check-updates"], ["merge", "-o", "out", good]):
                with self.subTest(name=name, command=command):
                    result = self.run_host("blueprint", *command, file)
                    self.assertEqual((result.returncode, result.stdout), (1, b""))
                    self.assertTrue(result.stderr)
            result = self.run_host("blueprint", "validate", good, file, "--json")
            self.assertEqual(result.returncode, 1)
            self.assertEqual([entry["valid"] for entry in json.loads(result.stdout)], [True, False], name)
        self.assertFalse(os.path.exists(self.path("out")))


class Secrets(WorkspaceTest):
    def assert_nothing_secret(self, *texts):
        for text in texts:
            for secret in (SECRET.encode(), b"hidden", b"PRIVATE KEY"):
                self.assertNotIn(secret, text)

    def files_below(self, folder):
        for place, _, names in os.walk(folder):
            for name in names:
                yield os.path.join(place, name)

    def test_passwords_and_keys_are_shown_by_nothing_and_written_only_when_asked_for(self):
        key = {**KEYS, REMOTE + "PrivateKeyDataKey": "-----BEGIN PRIVATE KEY-----\nhidden\n",
               REMOTE + "PublicKeyDataKey": "ssh-ed25519 AAAA"}
        file = self.blueprint(("a", "https://127.0.0.1:1/a.git"), ("b", "https://bob:hid/den!hidden@127.0.0.1:1/b.git"),
                              ("c", "ssh://git@127.0.0.1:1/c.git"), name="secret",
                              authentication={"id0": BASIC, "id2": key})
        os.chmod(file, 0o600)
        for number, command in enumerate([["show", file], ["show", file, "--json"], ["validate", file], ["diff", file, file],
                                          ["convert", file, "out.oxscmblueprint"], ["convert", file, "out.oxcheckout"],
                                          ["convert", file, "-"], ["merge", file, file, "-o", "merged.oxscmblueprint"],
                                          ["check-updates", file, "--verbose"],
                                          ["checkout", file, "elsewhere", "--verbose"]]):
            with self.subTest(command):
                result = self.run_host("blueprint", *command)
                self.assertEqual(result.returncode, 0 if number < 8 else 1, result.stderr)
                self.assert_nothing_secret(result.stdout, result.stderr)
        for path in self.files_below(self.folder):
            if path != file:
                with open(path, "rb") as written:
                    self.assert_nothing_secret(written.read())
        self.assertEqual(self.run_host("blueprint", "convert", file, "with.oxscmblueprint", "--credentials").returncode, 0)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("with.oxscmblueprint")).st_mode), 0o600)
        with open(self.path("with.oxscmblueprint"), encoding="utf-8") as written:
            strategies = json.load(written)[REMOTE + "AuthenticationStrategiesKey"]
        self.assertEqual(strategies["id0"][REMOTE + "PasswordKey"], SECRET)
        self.assertIn("PRIVATE KEY", strategies["id2"][REMOTE + "PrivateKeyDataKey"])

    def test_a_private_key_becomes_a_file_for_the_user_alone_and_opens_the_server(self):
        source = self.serve("locked")
        for name in ("key", "other"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "", "-f", self.path(name)], check=True,
                           timeout=PATIENCE)
        server = servers.SSHServer(self.folder, self.path("key.pub"), self.environment)
        self.addCleanup(server.close)
        address = f"ssh://127.0.0.1:{server.port}{self.served}/locked.git"

        def blueprint(name):
            texts = {}
            for word, path in [("Private", self.path(name)), ("Public", self.path(name + ".pub"))]:
                with open(path, encoding="ascii") as text:
                    texts[REMOTE + word + "KeyDataKey"] = text.read()
            user = subprocess.run(["id", "-un"], check=True, capture_output=True, timeout=PATIENCE).stdout.decode().strip()
            trust = {REMOTE + "EnforceTrustCertFingerprintKey": True,
                     REMOTE + "TrustedCertFingerprintKey": server.fingerprint()}
            return self.blueprint(("place", address, "main", trust), name="with-" + name,
                                  authentication={"id0": {**KEYS, **texts, REMOTE + "UsernameKey": user}})

        keys = self.path("keys")
        os.mkdir(keys)
        outcomes, _ = self.checkout(blueprint("key"), self.path("elsewhere"), "--key-directory", keys)
        self.assertEqual(outcomes, {"place": "checked out"})
        self.assertEqual(self.head(self.path("elsewhere", "place")), self.head(source))
        private = [path for path in self.files_below(keys) if not path.endswith(".pub")]
        self.assertEqual([stat.S_IMODE(os.stat(path).st_mode) for path in private], [0o600])
        with open(private[0], "rb") as written, open(self.path("key"), "rb") as expected:
            self.assertEqual(written.read(), expected.read())
        self.assertNotIn("PRIVATE KEY", self.checkout(blueprint("other"), self.path("third"), "--key-directory", keys,
                                                      status=1)[1])
        missing = self.run_host("blueprint", "checkout", blueprint("key"), "fourth", "--key-directory", "nowhere")
        self.assertEqual(missing.returncode, 1)
        self.assertIn("nowhere", missing.stderr.decode())
        self.assertFalse(os.path.exists(self.path("fourth")))


class Files(WorkspaceTest):
    def shown(self, file):
        entry, = self.json_of("blueprint", "show", file)
        return entry

    def test_both_forms_say_the_same_as_far_as_the_older_one_can(self):
        file = self.blueprint(("app", "https://example.org/app.git"), ("libs/Büche rei", "https://example.org/paint.git"),
                              name="both")
        for step in (["both.oxscmblueprint", "old.oxcheckout"], ["old.oxcheckout", "new.oxscmblueprint"]):
            result = self.run_host("blueprint", "convert", *step)
            self.assertEqual((result.returncode, result.stderr), (0, b""))
        with open(self.path("old.oxcheckout"), "rb") as plist:
            self.assertEqual(plistlib.load(plist)["IDESourceControlProjectName"], "both")
        before, after = self.shown(file), self.shown("new.oxscmblueprint")
        self.assertEqual([before[key] for key in ("name", "identifier", "project")],
                         [after[key] for key in ("name", "identifier", "project")])
        keys = ("path", "url", "system", "primary", "identifier")
        self.assertEqual([[entry[key] for key in keys] for entry in before["repositories"]],
                         [[entry[key] for key in keys] for entry in after["repositories"]])

    def test_repositories_that_cannot_be_used_here_are_not_lost_in_silence(self):
        unusable = {REMOTE + "SystemKey": "org.example.unknown"}
        known = ("a", "https://127.0.0.1:1/a.git", "main")
        file = self.blueprint(known, ("b", "https://127.0.0.1:1/b.git", "main", unusable), name="mixed")
        whole = self.blueprint(known, name="whole")
        with open(file, "rb") as before:
            content = before.read()
        for command in (["convert", file, "new.oxscmblueprint"], ["merge", whole, file, "-o", "new.oxscmblueprint"],
                        ["convert", file, file, "--force"], ["merge", file, whole, "-o", file, "--force"],
                        ["convert", file, "-"]):
            with self.subTest(command):
                result = self.run_host("blueprint", *command)
                self.assertEqual((result.returncode, result.stdout), (1, b""))
                self.assertIn("--drop-unusable", result.stderr.decode())
        self.assertFalse(os.path.exists(self.path("new.oxscmblueprint")))
        with open(file, "rb") as after:
            self.assertEqual(after.read(), content)
        for command in (["diff", file, whole], ["diff", whole, file]):  # which are the same as far as can be seen
            self.assertEqual(self.run_host("blueprint", *command).returncode, 1, command)
        self.assertEqual(self.run_host("blueprint", "convert", file, "new.oxscmblueprint", "--drop-unusable").returncode, 0)
        self.assertEqual([entry["path"] for entry in self.shown("new.oxscmblueprint")["repositories"]], ["a"])

    def test_merging_adds_what_is_missing_and_changes_nothing_else(self):
        ours = self.blueprint(("a", "https://example.org/a.git", "main"), name="ours")
        theirs = self.blueprint(("elsewhere", "https://example.org/a.git", "topic"),
                                ("b", "https://example.org/b.git", "main"), name="theirs")
        self.assertEqual(self.run_host("blueprint", "merge", ours, theirs, "-o", "all.oxscmblueprint").returncode, 0)
        merged = {entry["path"]: entry["location"]["name"] for entry in self.shown("all.oxscmblueprint")["repositories"]}
        self.assertEqual(merged, {"a": "main", "b": "main"})
        with open(ours, "rb") as file:
            before = file.read()
        refused = self.run_host("blueprint", "merge", ours, theirs, "-o", ours)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("--force", refused.stderr.decode())
        with open(ours, "rb") as file:
            self.assertEqual(file.read(), before)
        foreign = self.blueprint(("c", "https://example.org/c.git"), name="foreign",
                                 **{BLUEPRINT + "RelativePathToProjectKey": "another"})
        refused = self.run_host("blueprint", "merge", ours, foreign, "-o", "none.oxscmblueprint")
        self.assertEqual((refused.returncode, os.path.exists(self.path("none.oxscmblueprint"))), (1, False))
        self.assertIn("another", refused.stderr.decode())
        self.assertEqual(self.run_host("blueprint", "merge", ours, foreign, "-o", ours, "--replace", "--force").returncode,
                         0)
        self.assertEqual([entry["path"] for entry in self.shown(ours)["repositories"]], ["c"])

    def test_a_comparison_names_every_difference_of_two_blueprints(self):
        a, b, c = (f"https://example.org/{name}.git" for name in "abc")
        first = self.blueprint(("a", a, "main"), ("b", b, "main"), name="first")
        for others, result, states in [
                ([("a", a, "main"), ("b", b, "main")], "same", {"a": "same", "b": "same"}),
                ([("a/", a, "main"), ("b", b, "topic")], "other-locations", {"a": "same", "b": "changed"}),
                ([("a", a, "main")], "less", {"a": "same", "b": "missing"}),
                ([("a", a, "main"), ("b", b, "main"), ("c", c, "main")], "more", {"a": "same", "b": "same", "c": "extra"}),
                ([("b", a, "main"), ("a", b, "main")], "same", {"a": "changed", "b": "changed"}),
                ([("moved", a, "main"), ("b", c, "main")], "same", {"a": "changed", "b": "changed"})]:
            with self.subTest(others):
                second = self.blueprint(*others, name="second")
                comparison, = self.json_of("blueprint", "diff", first, second)
                self.assertEqual(comparison["result"], result)
                self.assertEqual({entry["path"]: entry["state"] for entry in comparison["repositories"]}, states)
                self.assertEqual([change["what"] for change in comparison["changes"]], ["name"])

    def test_servers_tell_what_is_newer(self):
        self.orchard()
        file = self.created()
        newest = self.publish("core", "later")
        listed = {entry["path"].strip("/"): entry["update"] for entry in self.json_of("blueprint", "check-updates", file)}
        self.assertEqual(listed, {"app": None, "libs/core": newest, "libs/Büche rei": None})
        os.rename(os.path.join(self.served, "app.git"), self.path("gone"))
        result = self.run_host("blueprint", "check-updates", file)
        self.assertEqual(result.returncode, 1)
        self.assertIn("failed      app", result.stdout.decode())
        self.assertIn(newest[:10], result.stdout.decode())
        self.assertIn("\napp/:\n", result.stderr.decode())


if __name__ == "__main__":
    main()
