"""What goes to and comes from repositories elsewhere is what git would send and get."""

import os
import re
import shutil
import signal

from hosting import HostTest, main, path_of, within_patience

# A git that waits, before it touches anything, until the test has seen it.
GATED_GIT = """#!/bin/sh
case " $* " in
*" clone "*|*" fetch "*|*" push "*)
  {before}
  : >"{folder}/seen"
  read -r _ <"{folder}/gate" ;;
esac
exec "{git}" "$@"
"""

# As git does whose other side has yet to end.
FAILING_GIT = """#!/bin/sh
case " $* " in
*" clone "*)
  head -c 300000000 /dev/zero >/dev/null 2>&1 &
  echo "fatal: not today" >&2
  exit 128 ;;
esac
exec "{git}" "$@"
"""


class Transfer(HostTest):
    def setUp(self):
        super().setUp()
        work = self.repository("work")
        self.commit(work, "first", apple="1\n")
        self.git(work, "tag", "v1")
        self.commit(work, "second", apple="2\n")
        self.git(work, "branch", "topic", "v1")
        self.origin = os.path.join(self.folder, "orchard.git")
        self.git(self.folder, "clone", "--quiet", "--bare", work, self.origin)
        self.work = work

    def revision(self, repository, name="HEAD"):
        return self.git(repository, "rev-parse", name).decode().strip()

    def clone(self, name="clone"):
        path = os.path.join(self.folder, name)
        self.git(self.folder, "clone", "--quiet", self.origin, path)
        return path

    def publish(self, message="news", **files):
        """A commit that the origin has and nobody else."""
        self.git(self.work, "pull", "--quiet", self.origin, "main")
        self.commit(self.work, message, **files)
        self.git(self.work, "push", "--quiet", self.origin, "main")
        return self.revision(self.work)

    def test_a_clone_is_at_what_was_asked_for(self):
        first, second = self.revision(self.work, "v1"), self.revision(self.work)
        for arguments, revision, branch in [([], second, "main"), (["--branch", "topic"], first, "topic"),
                                            (["--tag", "v1"], first, None), (["--revision", first], first, None)]:
            for address in (self.origin, "orchard.git", "file://" + self.origin):
                with self.subTest(arguments=arguments, address=address):
                    entry, = self.json_of("clone", address, *arguments)
                    path = os.fsdecode(path_of(entry))
                    self.assertEqual(path, os.path.join(self.folder, "orchard"))
                    self.assertEqual(self.revision(path), revision)
                    head = self.git(path, "symbolic-ref", "--quiet", "--short", "HEAD", check=False).decode().strip()
                    self.assertEqual(head or None, branch)
                    self.assertEqual(self.git(path, "status", "--porcelain"), b"")
                    shutil.rmtree(path)

    def test_a_clone_that_cannot_be_leaves_nothing(self):
        os.mkdir(os.path.join(self.folder, "full"))
        self.write(self.folder, "full/kept")
        before = sorted(os.listdir(self.folder))
        for arguments, status, text in [
                ([], 2, "URL"), (["/no/such/place"], 1, "could not be found"), ([self.origin, "full"], 1, "full"),
                ([self.origin, "--branch", "nowhere"], 1, "nowhere"), ([self.origin, "--tag", "nowhere"], 1, "nowhere"),
                ([self.origin, "--branch", "a", "--tag", "b"], 2, "--branch"), (["ext::sh -c true"], 1, "ext::"),
                (["--", "--upload-pack=touch x"], 1, "address"), (["https://u:hid!hidden@example.org/a"], 1, "password"),
                ([self.origin, "--system", "abacus"], 1, "abacus"), (["nowhere"], 1, "no address")]:
            with self.subTest(arguments):
                result = self.run_host("clone", *arguments)
                errors = result.stderr.decode()
                self.assertEqual((result.returncode, result.stdout), (status, b""), errors)
                self.assertIn(text, errors)
                self.assertNotIn("hidden", errors)
                self.assertEqual(sorted(os.listdir(self.folder)), before)

    def test_what_a_tool_that_failed_has_left_running_is_waited_for(self):
        result = self.run_host("clone", self.origin, environment=self.instead_of_git(FAILING_GIT)[1])
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"not today", result.stderr)

    def test_fetch_gets_what_is_new_and_leaves_the_working_copy(self):
        path = self.clone()
        self.git(path, "remote", "add", "other", self.work)
        old, new = self.revision(path), self.publish(apple="3\n")
        self.assertEqual(self.run_host("fetch", cwd=path).returncode, 0)
        self.assertEqual((self.revision(path), self.revision(path, "origin/main")), (old, new))
        self.assertEqual(self.run_host("fetch", "other", cwd=path).returncode, 0)
        self.assertEqual(self.revision(path, "other/main"), new)
        for remote, text in [("nowhere", "nowhere"), ("--upload-pack=x", "--help")]:
            result = self.run_host("fetch", remote, cwd=path)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn(text, result.stderr.decode())
        self.git(path, "remote", "remove", "other")
        self.git(path, "remote", "remove", "origin")
        self.assertIn("no remotes", self.run_host("fetch", cwd=path).stderr.decode())

    def test_update_brings_the_working_copy_along(self):
        path = self.clone()
        new = self.publish(pear="1\n")
        self.write(path, "apple", b"local\n")
        self.assertEqual(self.run_host("update", cwd=path).returncode, 0)
        self.assertEqual(self.revision(path), new)
        self.assertEqual(self.git(path, "status", "--porcelain"), b" M apple\n")
        self.publish(apple="in the way\n")
        result = self.run_host("update", cwd=path)
        self.assertEqual((result.returncode, self.revision(path)), (1, new))
        self.assertIn(b"apple", result.stderr)
        self.assertEqual(self.git(path, "status", "--porcelain"), b" M apple\n")
        # One of that name at the remote is not what a branch follows that follows another one here.
        self.git(path, "switch", "--quiet", "--track", "-c", "topic", "main")
        result = self.run_host("update", cwd=path)
        self.assertEqual((result.returncode, self.revision(path)), (1, new))
        self.assertIn("follows “main” of this repository", result.stderr.decode())

    def test_push_sends_a_branch_to_where_it_belongs(self):
        path = self.clone()
        self.git(path, "switch", "--quiet", "-c", "new")
        self.commit(path, "mine", pear="1\n")
        self.assertEqual(self.run_host("push", cwd=path).returncode, 0)
        self.assertEqual(self.revision(self.origin, "new"), self.revision(path))
        self.assertEqual(self.git(path, "config", "branch.new.merge").strip(), b"refs/heads/new")
        self.commit(path, "more", pear="2\n")
        self.assertEqual(self.run_host("push", cwd=path).returncode, 0)
        self.assertEqual(self.revision(self.origin, "new"), self.revision(path))
        again = self.run_host("push", cwd=path)
        self.assertEqual((again.returncode, again.stderr), (0, b"The repository is up to date.\n"))
        self.git(path, "switch", "--quiet", "main")
        self.commit(path, "mine", cherry="1\n")
        theirs = self.publish(apple="theirs\n")
        refused = self.run_host("push", cwd=path)
        self.assertEqual((refused.returncode, self.revision(self.origin, "main")), (1, theirs))
        self.assertIn(b"out of date", refused.stderr)

    def test_push_guesses_neither_what_to_send_nor_where(self):
        path = self.clone()
        self.git(path, "switch", "--quiet", "-c", "follower", "origin/main")
        self.commit(path, "mine", pear="1\n")
        self.git(path, "remote", "add", "other", self.work)
        before = self.git(self.origin, "for-each-ref")
        for arguments, text in [(["push", "origin", "topic"], '"topic" could not be found'),
                                (["push", "origin", "main"], "“follower”")]:
            result = self.run_host(*arguments, cwd=path)
            self.assertEqual((result.returncode, self.git(self.origin, "for-each-ref")), (1, before))
            self.assertIn(text, result.stderr.decode())
        self.git(path, "remote", "rename", "origin", "another")
        self.git(path, "switch", "--quiet", "-c", "new")
        self.assertIn("primary", self.run_host("push", cwd=path).stderr.decode())
        self.assertEqual(self.git(self.origin, "for-each-ref"), before)

    def test_branches_are_made_and_removed_on_a_remote(self):
        path = self.clone()
        self.assertEqual(self.run_host("branch", "add", "there", "--remote", "origin", cwd=path).returncode, 0)
        self.assertEqual(self.revision(self.origin, "there"), self.revision(path))
        self.assertEqual(self.git(path, "branch", "--list", "there"), b"")
        self.assertEqual(self.run_host("branch", "remove", "there", "--remote", "origin", cwd=path).returncode, 0)
        self.assertEqual(self.git(self.origin, "branch", "--list", "there"), b"")

    def test_words_of_the_other_sides_hooks_are_shown(self):
        path = self.clone()
        self.commit(path, "mine", pear="1\n")
        hook = os.path.join(self.origin, "hooks", "pre-receive")
        self.write(self.folder, hook, b"#!/bin/sh\necho 'not in this weather' >&2\nexit 1\n")
        os.chmod(hook, 0o755)
        result = self.run_host("push", cwd=path)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"not in this weather", result.stderr)

    def instead_of_git(self, script, **values):
        folder = os.path.join(self.folder, "instead")
        os.mkdir(folder)
        with open(os.path.join(folder, "git"), "w", encoding="ascii") as file:
            file.write(script.format(folder=folder, git=shutil.which("git"), **values))
        os.chmod(os.path.join(folder, "git"), 0o755)
        return folder, dict(self.environment, PATH=folder + ":" + self.environment["PATH"])

    def gated_git(self, before="true"):
        folder, environment = self.instead_of_git(GATED_GIT, before=before)
        os.mkfifo(os.path.join(folder, "gate"))
        os.mkfifo(os.path.join(folder, "seen"))
        return folder, environment

    def test_interruption_leaves_a_clean_repository_and_no_half_a_clone(self):
        path = self.clone()
        self.publish(apple="3\n")
        self.commit(path, "mine", pear="1\n")
        folder, environment = self.gated_git()
        before = sorted(os.listdir(self.folder))
        refs = self.git(path, "for-each-ref")
        for arguments in (["clone", self.origin, os.path.join(self.folder, "half")], ["fetch"], ["push"]):
            with self.subTest(arguments):
                host = self.start(*arguments, cwd=path, environment=environment)
                seen = os.open(os.path.join(folder, "seen"), os.O_RDONLY | os.O_NONBLOCK)
                within_patience(seen)
                os.close(seen)
                os.kill(host.pid, signal.SIGINT)
                result = self.finish(host)
                self.assertEqual(result.returncode, -signal.SIGINT)
                self.assertIn(b"cancel", result.stderr)
                self.assertEqual(sorted(os.listdir(self.folder)), before)
                self.assertEqual(self.git(path, "for-each-ref"), refs)
                self.git(path, "fsck", "--strict")
        self.assertEqual(self.run_host("fetch", cwd=path).returncode, 0)

    def test_a_terminal_is_shown_how_far_a_clone_is(self):
        folder, environment = self.gated_git("printf 'Receiving objects:  50%% (1/2)\\r' >&2")

        def go_on():
            with open(os.path.join(folder, "gate"), "w", encoding="ascii") as gate:
                gate.write("go on\n")

        seen = os.open(os.path.join(folder, "seen"), os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, seen)
        status, shown = self.converse("clone", self.origin, environment=environment,
                                      answers=[(re.compile(r"\[#+ +\] +\d+% "), go_on)])
        self.assertEqual(status, 0, shown)
        # What is shown is taken away before anything else is.
        self.assertTrue(shown.endswith("\r\x1b[K" + os.path.join(self.folder, "orchard") + "\r\n"), shown)


if __name__ == "__main__":
    main()
