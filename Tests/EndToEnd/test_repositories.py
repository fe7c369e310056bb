"""Branches, tags, remotes and comparisons are what git says they are."""

import os
import re
import subprocess

import awkward
from hosting import HostTest, main, path_of

CHANGES = {"A": "added", "M": "modified", "D": "deleted", "R": "renamed", "C": "copied", "T": "type-changed"}


class Repositories(HostTest):
    def orchard(self):
        path = self.repository()
        self.commit(path, "first", apple="1\n2\n3\n", pear="1\n")
        self.git(path, "tag", "v1")
        self.git(path, "tag", "--annotate", "--message", "two", "v2")
        self.git(path, "checkout", "--quiet", "-b", "topic")
        self.commit(path, "on topic", plum="1\n", apple="1\n2\nthree\n")
        self.git(path, "checkout", "--quiet", "main")
        self.git(path, "clone", "--quiet", "--bare", path, path + ".origin")
        self.git(path, "remote", "add", "origin", path + ".origin")
        self.git(path, "fetch", "--quiet", "origin")
        return path

    def refused(self, *arguments, cwd, status=1):
        result = self.run_host(*arguments, cwd=cwd)
        self.assertEqual((result.returncode, result.stdout), (status, b""), result.stderr)
        return result.stderr.decode()

    def test_branches_are_listed_added_and_removed(self):
        ours = self.orchard()
        for arguments, refs in [(["list"], ["refs/heads"]), ([], ["refs/heads"]), (["list", "--remotes"], ["refs/remotes"]),
                                (["list", "--all"], ["refs/heads", "refs/remotes"])]:
            with self.subTest(arguments):
                listed = [("refs/remotes/" + entry["remote"] + "/" if "remote" in entry else "refs/heads/") + entry["name"]
                          + " " + entry["revision"] for entry in self.json_of("branch", *arguments, cwd=ours)]
                expected = self.git(ours, "for-each-ref", "--format=%(refname) %(objectname)", *refs).decode().split("\n")
                self.assertEqual(sorted(listed), sorted(filter(None, expected)))
        for name, start, options in [("here", "main", []), ("there", "topic", ["--from", "topic"]),
                                     ("followed", "origin/topic", ["--from", "origin/topic"])]:
            with self.subTest(name):
                self.assertEqual(self.run_host("branch", "add", name, *options, cwd=ours).returncode, 0)
                self.assertEqual(self.git(ours, "rev-parse", name), self.git(ours, "rev-parse", start))
        self.assertEqual(self.git(ours, "config", "branch.followed.remote").strip(), b"origin")
        before = self.git(ours, "for-each-ref")
        for arguments, status, text in [(["add", "topic"], 1, "topic"), (["add", "a..b"], 1, "a..b"),
                                        (["add", "x", "--from", "nowhere"], 1, "nowhere"), (["remove", "main"], 1, "main"),
                                        (["remove", "nowhere"], 1, "nowhere"), (["add"], 2, "branch add --help"),
                                        (["add", ""], 2, "name"), (["prune"], 2, "prune"), (["add", "--", "-d"], 1, "-d"),
                                        (["remove", "topic", "--remote", "nowhere"], 1, "nowhere")]:
            with self.subTest(arguments):
                self.assertIn(text, self.refused("branch", *arguments, cwd=ours, status=status))
                self.assertEqual(self.git(ours, "for-each-ref"), before)

    def test_names_that_are_no_text_are_listed_with_their_bytes(self):
        ours, name = self.orchard(), b"tr\xe9e"
        for arguments in (["branch", name], ["tag", name], ["remote", "add", name, "/x"],
                          ["update-ref", b"refs/remotes/" + name + b"/" + name, "HEAD"]):
            self.git(ours, *arguments)
        for arguments in (["branch", "list"], ["branch", "list", "--remotes"], ["remote"], ["tag", name]):
            with self.subTest(arguments):
                listed = self.json_of(*arguments, cwd=ours)
                self.assertIn(name, [path_of(entry, "name") for entry in listed])
        self.assertIn(name, [path_of(entry, "remote") for entry in self.json_of("branch", "list", "--remotes", cwd=ours)])
        self.git(ours, "checkout", "--quiet", name)
        info, = self.json_of("info", cwd=ours)
        self.assertEqual(path_of(info["location"], "name"), name)

    def test_what_a_removed_branch_had_is_told_so_that_it_can_be_made_again(self):
        ours = self.orchard()
        self.commit(ours, "only on main", apple="main\n")
        revision = self.git(ours, "rev-parse", "topic").decode().strip()
        for where, options, json in [("here", [], False), ("here", [], True), ("on the remote", ["--remote", "origin"], False),
                                     ("on the remote", ["--remote", "origin"], True)]:
            with self.subTest(where, json=json):
                refs = ["for-each-ref", "refs/heads/topic"]
                holder = ours + ".origin" if options else ours
                if json:
                    expected = {"name": "topic", **({"remote": "origin"} if options else {}), "revision": revision}
                    self.assertEqual(self.json_of("branch", "remove", "topic", *options, cwd=ours), [expected])
                else:
                    shown = self.run_host("branch", "remove", "topic", *options, cwd=ours)
                    name = "origin/topic" if options else "topic"
                    self.assertEqual((shown.returncode, shown.stdout.decode(), shown.stderr),
                                     (0, f"Removed branch {name} (was {revision}).\n", b""))
                self.assertEqual(self.git(holder, *refs), b"")
                if options:
                    self.git(ours, "push", "--quiet", "origin", revision + ":refs/heads/topic")
                else:
                    self.assertEqual(self.run_host("switch", "-c", "topic", revision, cwd=ours).returncode, 0)
                    self.git(ours, "checkout", "--quiet", "main")
                self.assertEqual(self.git(holder, "rev-parse", "topic").decode().strip(), revision)

    def test_a_working_copy_on_no_branch_can_make_one(self):
        ours = self.orchard()
        self.git(ours, "checkout", "--quiet", "--detach", "topic")
        self.assertEqual(self.run_host("branch", "add", "here", cwd=ours).returncode, 0)
        self.assertEqual(self.git(ours, "rev-parse", "here"), self.git(ours, "rev-parse", "topic"))

    def test_tags_stand_for_the_commits_that_git_says(self):
        ours = self.orchard()
        revision = self.git(ours, "rev-parse", "v1").decode().strip()
        self.assertEqual(self.json_of("tag", "v1", "v2", cwd=ours),
                         [{"name": "v1", "revision": revision}, {"name": "v2", "revision": revision}])
        self.assertIn("topic", self.refused("tag", "v1", "topic", cwd=ours))
        self.assertEqual(self.json_of("tag", cwd=self.repository("without")), [])
        tree = self.git(ours, "rev-parse", "v1^{tree}").decode().strip()
        self.git(ours, "tag", "tree", tree)
        self.git(ours, "tag", b"od\xe9", "topic")
        topic = self.git(ours, "rev-parse", "topic").decode().strip()
        self.assertEqual(self.json_of("tag", cwd=ours),
                         [{"name": "od\ufffd", "nameBytes": "b2Tp", "revision": topic}, {"name": "tree", "revision": None},
                          {"name": "v1", "revision": revision}, {"name": "v2", "revision": revision}])

    def test_remotes_are_listed_added_and_removed(self):
        ours = self.orchard()
        os.mkdir(os.path.join(self.folder, "a remote"))
        for name, address, stored in [("web", "https://ann@example.org/a.git", "https://ann@example.org/a.git"),
                                      ("ssh", "git@example.org:a.git", "git@example.org:a.git"),
                                      ("path", "../a remote", os.path.join(self.folder, "a remote"))]:
            with self.subTest(name):
                self.assertEqual(self.run_host("remote", "add", name, address, cwd=ours).returncode, 0)
                url = self.git(ours, "remote", "get-url", name).decode().strip()
                self.assertIn(url, (stored, "file://" + stored.replace(" ", "%20")))
        listed = {entry["name"]: entry["primary"] for entry in self.json_of("remote", cwd=ours)}
        self.assertEqual(listed, {"origin": True, "web": False, "ssh": False, "path": False})
        self.git(ours, "config", "remote.aimless.fetch", "+refs/heads/*:refs/remotes/aimless/*")
        self.assertIn({"name": "aimless", "url": None, "primary": False}, self.json_of("remote", cwd=ours))
        self.assertIn(b"aimless  (no URL)\n", self.run_host("remote", cwd=ours).stdout)
        self.assertIn("no URL", self.refused("fetch", "aimless", cwd=ours))
        self.assertEqual(self.run_host("remote", "remove", "ssh", cwd=ours).returncode, 0)
        self.assertNotIn(b"ssh", self.git(ours, "remote"))
        before = self.git(ours, "config", "--list")
        for arguments, status, text in [(["add", "web", "https://example.org/"], 1, "web"),
                                        (["add", "x", "https://u:hid!hidden@example.org/"], 1, "password"),
                                        (["add", "x", "ext::sh -c touch% x"], 1, "ext::"), (["add", "x", ""], 1, "address"),
                                        (["add", "--", "--upload-pack=x", "https://example.org/"], 1, "upload-pack"),
                                        (["add", "x", "--", "--upload-pack=x"], 1, "address"),
                                        (["remove", "nowhere"], 1, "nowhere"), (["add", "x"], 2, "URL")]:
            with self.subTest(arguments):
                errors = self.refused("remote", *arguments, cwd=ours, status=status)
                self.assertIn(text, errors)
                self.assertNotIn("hidden", errors)
                self.assertEqual(self.git(ours, "config", "--list"), before)

    def test_a_new_repository_is_empty_and_nothing_in_its_folder_is_touched(self):
        folder = os.path.join(self.folder, "new one")
        self.write(folder, "kept")
        self.assertEqual(self.run_host("init", folder).returncode, 0)
        self.assertEqual(self.git(folder, "status", "--porcelain"), b"?? kept\n")
        self.assertIn("already", self.refused("init", folder, cwd=self.folder))
        self.assertIn("abacus", self.refused("init", "other", "--system", "abacus", cwd=self.folder))

    def assert_comparison(self, repository, host_arguments, git_arguments):
        """By file, and by what applying the patch makes of it."""
        entries = self.json_of("diff", *host_arguments, cwd=repository)
        found = {(path_of(entry), entry["change"], path_of(entry, "originalPath") if "originalPath" in entry else None)
                 for entry in entries}
        records = iter(self.git(repository, "diff", "--name-status", "-z", "-M", *git_arguments).split(b"\0"))
        expected = set()
        for kind in filter(None, records):
            path = next(records)
            original, path = (path, next(records)) if kind[:1] in b"RC" else (None, path)
            expected.add((path, CHANGES[kind[:1].decode()], original))
        self.assertEqual(found, expected)
        counts = self.git(repository, "diff", "--numstat", "--no-renames", *git_arguments).decode().split()
        if not any(entry["change"] == "renamed" for entry in entries):
            self.assertEqual(sum(entry["additions"] for entry in entries), sum(int(n) for n in counts[0::3] if n != "-"))
        return entries

    def test_a_first_commit_is_reviewable(self):
        for format in ("sha1", "sha256"):
            path = os.path.join(self.folder, format)
            self.git(self.folder, "init", "--quiet", "--object-format", format, path)
            self.write(path, "apple", b"1\n2\n")
            self.git(path, "add", "apple")
            self.write(path, "apple", b"1\n2\n3\n")
            for arguments in ([], ["HEAD"], ["INITIAL"]):
                entry, = self.json_of("diff", *arguments, cwd=path)
                self.assertEqual((entry["path"], entry["change"], entry["additions"]), ("apple", "added", 3))
            self.assertIn("committed yet", self.refused("show", cwd=path))

    def test_differences_are_those_that_git_finds(self):
        ours = self.orchard()
        self.write(ours, "apple", b"1\nchanged\n3\n")
        self.git(ours, "rm", "--quiet", "pear")
        for host_arguments, git_arguments in [([], ["HEAD"]), (["topic"], ["topic"]), (["main", "topic"], ["main", "topic"]),
                                              (["v1", "topic"], ["v1", "topic"]), (["origin/topic", "v2"], ["topic", "v2"]),
                                              (["INITIAL", "topic"], ["4b825dc642cb6eb9a060e54bf8d69288fbee4904", "topic"])]:
            with self.subTest(host_arguments):
                self.assertTrue(self.assert_comparison(ours, host_arguments, git_arguments))
        self.assertIn("nowhere", self.refused("diff", "nowhere", cwd=ours))

    def test_a_patch_on_a_pipe_can_be_applied(self):
        ours = awkward.awkward_names(self)
        self.write(ours, "binary", bytes(range(256)))
        self.git(ours, "add", "binary")
        expected = self.git(ours, "diff", "HEAD", "--name-only", "-z")
        patch = self.run_host("diff", cwd=ours).stdout
        other = os.path.join(self.folder, "other")
        self.git(self.folder, "clone", "--quiet", ours, other)
        subprocess.run(["git", "apply", "--index"], cwd=other, env=self.environment, input=patch, check=True, timeout=60)
        self.assertEqual(self.git(other, "diff", "HEAD", "--name-only", "-z"), expected)
        self.assertEqual(self.git(other, "write-tree"), self.tree(ours))

    def tree(self, repository):
        """Of the tracked files as they are on disk."""
        self.git(repository, "add", "--update")
        return self.git(repository, "write-tree")

    def test_a_patch_on_a_terminal_disturbs_nothing(self):
        ours = self.repository()
        self.commit(ours, "first", a="1\n")
        self.write(ours, "a", b"\x1b[2J\xff\r\n")
        status, shown = self.converse("diff", cwd=ours)
        self.assertEqual(status, 0)
        self.assertIn("+\\033[2J", shown)
        self.assertNotIn("\x1b", shown)

    def test_show_tells_of_a_revision_and_what_it_changed(self):
        ours = awkward.merged(self)
        for name, parent in [("HEAD", "HEAD^1"), ("main", "main^1"), ("side", "side^1"),
                             ("main~2", "4b825dc642cb6eb9a060e54bf8d69288fbee4904")]:
            with self.subTest(name):
                entry, = self.json_of("show", name, cwd=ours)
                revision, message = self.git(ours, "log", "-1", "--format=%H%n%B", name).decode().split("\n", 1)
                self.assertEqual((entry["revision"], entry["message"].strip()), (revision, message.strip()))
                self.assertEqual({file["path"] for file in entry["files"]},
                                 set(self.git(ours, "diff", "--name-only", parent, name).decode().split()))
        plain = self.run_host("show", cwd=ours).stdout.decode()
        self.assertTrue(re.search(r"^    merge$", plain, re.MULTILINE) and "diff --git" in plain, plain)
        self.assertNotIn("diff --git", self.run_host("show", "--stat", cwd=ours).stdout.decode())
        self.assertIn("nowhere", self.refused("show", "nowhere", cwd=ours))


if __name__ == "__main__":
    main()
