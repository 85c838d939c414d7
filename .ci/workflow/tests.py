"""Tests of the workflow runner: its expressions, and small workflows run through it in a
throwaway repository, each showing one thing that the release workflow relies on. Run with
python3 .ci/workflow/tests.py."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ in the tree
sys.path.insert(0, HERE)

import expressions  # noqa: E402

CHECKOUT = "actions/checkout@3d3c42e5aac5ba805825da76410c181273ba90b1"
UPLOAD = "actions/upload-artifact@bbbca2ddaa5d8feaa63e36b76fdaad77386f024f"
DOWNLOAD = "actions/download-artifact@3e5f45b2cfb9172054b4087a40e8e0b5a5461e7c"


class Expressions(unittest.TestCase):
    contexts = {
        "github": {"ref": "refs/tags/v1.0.0", "ref_name": "v1.0.0"},
        "secrets": {"SET": "pem"},
        "needs": {"gather": {"outputs": {"sboms": '["a.zip", "b.deb"]'}}},
        "__status__": "success",
    }

    def test_values(self):
        rows = [
            ("startsWith(github.ref, 'refs/tags/') && github.ref_name || ''", "v1.0.0"),
            ("startsWith(github.ref, 'refs/heads/') && github.ref_name || ''", ""),
            ("secrets.SET != ''", True),
            ("secrets.ABSENT != ''", False),
            ("fromJSON(needs.gather.outputs.sboms)", ["a.zip", "b.deb"]),
            ("'It''s' == 'IT''S'", True),
            ("!(1 < 2)", False),
            ("format('{0}-{1}', 'a', 1)", "a-1"),
            ("contains(fromJSON(needs.gather.outputs.sboms), 'b.deb')", True),
            ("always()", True),
        ]
        for text, value in rows:
            with self.subTest(text=text):
                self.assertEqual(expressions.evaluate(text, self.contexts), value)

    def test_unknown_names_stop(self):
        for text, said in [
            ("hashFiles('x')", "hashFiles"),
            ("nothing.here", "nothing"),
            ("1 +", "cannot read"),
        ]:
            with self.subTest(text=text):
                with self.assertRaisesRegex(expressions.ExpressionError, said):
                    expressions.evaluate(text, self.contexts)

    def test_interpolation_and_status(self):
        self.assertEqual(
            expressions.interpolate("tag ${{ github.ref_name }}!", self.contexts), "tag v1.0.0!"
        )
        self.assertFalse(expressions.uses_status("github.ref == 'x'"))
        self.assertTrue(expressions.uses_status("${{ always() }}"))


class Workflows(unittest.TestCase):
    """Each test writes a workflow into a repository of its own and runs it."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.root = os.path.join(self.folder.name, "repository")
        os.makedirs(os.path.join(self.root, ".github", "workflows"))
        subprocess.run(["git", "init", "--quiet", self.root], check=True)

    def tearDown(self):
        self.folder.cleanup()

    def run_workflow(self, text, ref="refs/tags/v1.0.0", called=None, arguments=()):
        files = {"main.yml": text, **(called or {})}
        for name, body in files.items():
            with open(os.path.join(self.root, ".github", "workflows", name), "w") as file:
                file.write(textwrap.dedent(body))
        git = ["git", "-C", self.root, "-c", "user.name=t", "-c", "user.email=t@example.org"]
        subprocess.run(git + ["add", "."], check=True)
        subprocess.run(git + ["commit", "--quiet", "--allow-empty", "-m", "w"], check=True)
        self.state = os.path.join(self.folder.name, "state")
        return subprocess.run(
            [
                sys.executable,
                HERE,
                "run",
                ".github/workflows/main.yml",
                "--state",
                self.state,
                "--ref",
                ref,
                *arguments,
            ],
            cwd=self.root,
            capture_output=True,
            text=True,
        )

    def one_job(self, step, runs_on="ubuntu-latest"):
        """Runs a workflow of one job with the steps given, in YAML with no indentation."""
        steps = textwrap.indent(textwrap.dedent(step).strip(), " " * 6)
        return self.run_workflow(
            f"on: push\njobs:\n  only:\n    runs-on: {runs_on}\n    steps:\n{steps}\n"
        )

    def assertRan(self, result, *said):
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        for text in said:
            self.assertIn(text, result.stdout)

    def assertStopped(self, result, status, said):
        self.assertEqual(result.returncode, status, result.stdout + result.stderr)
        self.assertIn(said, result.stderr)

    def test_outputs_env_path_and_matrix(self):
        result = self.run_workflow(
            """
            on: push
            env:
              TAG: ${{ startsWith(github.ref, 'refs/tags/') && github.ref_name || '' }}
            jobs:
              first:
                runs-on: ubuntu-latest
                outputs:
                  list: ${{ steps.made.outputs.list }}
                steps:
                  - id: made
                    run: |
                      echo 'list=["x", "y"]' >>"$GITHUB_OUTPUT"
                      printf 'LONG<<END\\none\\ntwo\\nEND\\n' >>"$GITHUB_ENV"
                      mkdir -p "$RUNNER_TEMP/bin"
                      printf '#!/bin/sh\\necho tool ran\\n' >"$RUNNER_TEMP/bin/tool"
                      chmod +x "$RUNNER_TEMP/bin/tool" && echo "$RUNNER_TEMP/bin" >>"$GITHUB_PATH"
                  - run: test "$LONG" = "$(printf 'one\\ntwo')" && tool && echo "tag $TAG"
              second:
                needs: first
                runs-on: ubuntu-latest
                strategy:
                  matrix:
                    item: ${{ fromJSON(needs.first.outputs.list) }}
                steps:
                  - run: echo "item ${{ matrix.item }}"
            """
        )
        self.assertRan(result, "tool ran", "tag v1.0.0", "item x", "item y")

    def test_conditions(self):
        text = """
            on: [push]
            jobs:
              tagged:
                if: startsWith(github.ref, 'refs/tags/')
                runs-on: ubuntu-latest
                steps:
                  - run: echo "tagged ran"
              always:
                runs-on: ubuntu-latest
                steps:
                  - run: exit 3
                  - if: always()
                    env:
                      SIGNED: ${{ secrets.ABSENT != '' }}
                    run: echo "cleanup ran, signed $SIGNED"
                  - run: echo "$((6 * 7)) printed"
            """
        result = self.run_workflow(text, ref="refs/heads/main")
        self.assertStopped(result, 1, "main.yml job 'always', step 'exit 3' failed")
        self.assertIn("cleanup ran, signed false", result.stdout)
        self.assertNotIn("42 printed", result.stdout)
        self.assertNotIn("tagged ran", result.stdout)

    def test_artifacts(self):
        # Each download: its inputs, and the files that it must leave in the workspace.
        downloads = [
            ({"name": "one", "path": "by-name"}, ["by-name/f1"]),
            (
                {"pattern": "'{one,two}'", "path": "by-pattern"},
                ["by-pattern/one/f1", "by-pattern/two/f2"],
            ),
            (
                {"pattern": "'t*'", "merge-multiple": "true", "path": "merged"},
                ["merged/f2", "merged/b/f3"],
            ),
            (
                {"path": "every"},
                ["every/one/f1", "every/two/f2", "every/three/b/f3", "every/called/f4"],
            ),
        ]
        steps = []
        for inputs, expected in downloads:
            given = "".join(f"\n          {key}: {value}" for key, value in inputs.items())
            steps.append(
                f"      - uses: {DOWNLOAD}\n        with:{given}\n"
                f"      - run: ls {' '.join(expected)}"
            )
        steps.append("      - run: test ! -e every/two/.hidden")
        result = self.run_workflow(
            textwrap.dedent(
                f"""
            on: push
            jobs:
              up:
                runs-on: ubuntu-latest
                steps:
                  - run: mkdir -p a/sub a/b && touch a/f1 a/sub/f2 a/b/f3 a/sub/.hidden
                  - uses: {UPLOAD}
                    with:
                      name: one
                      path: a/f1
                  - uses: {UPLOAD}
                    with:
                      name: two
                      path: a/sub/
                  - uses: {UPLOAD}
                    with:
                      name: three
                      path: |
                        a/b/
                        a/sub/nothing*
              called:
                uses: ./.github/workflows/build.yml
            """
            )
            + "  down:\n    needs: [up, called]\n    runs-on: ubuntu-latest\n    steps:\n"
            + "\n".join(steps)
            + "\n",
            called={
                "build.yml": f"""
            on: workflow_call
            jobs:
              build:
                runs-on: ubuntu-latest
                steps:
                  - run: mkdir report && touch report/f4
                  - uses: {UPLOAD}
                    with:
                      name: called
                      path: report/
            """
            },
        )
        self.assertRan(result)

    def test_what_fails_names_its_job_and_step(self):
        rows = [
            (
                "a download of an artifact that was never uploaded",
                f"- name: Download\n  uses: {DOWNLOAD}\n  with:\n    name: absent",
                1,
                "main.yml job 'only', step 'Download' failed",
            ),
            (
                "an upload that finds nothing and may not",
                f"- name: Upload\n  uses: {UPLOAD}\n  with:\n    path: nothing/\n"
                "    if-no-files-found: error",
                1,
                "main.yml job 'only', step 'Upload' failed",
            ),
            (
                "an action that has no stand-in",
                "- uses: someone/action@0123",
                2,
                "no stand-in for the action someone/action",
            ),
            (
                "an action at a commit that its stand-in was not written from",
                "- uses: actions/checkout@0123",
                2,
                "read the action at that commit",
            ),
            (
                "a function that the evaluator does not know",
                "- run: echo ${{ hashFiles('x') }}",
                2,
                "hashFiles",
            ),
            ("a key that no stand-in reads", "- run: echo\n  services: {}", 2, "services"),
        ]
        for what, step, status, said in rows:
            with self.subTest(what):
                self.assertStopped(self.one_job(step), status, said)

    def test_what_it_does_not_know_stops_it_before_any_job(self):
        result = self.run_workflow(
            """
            on: push
            jobs:
              first:
                runs-on: ubuntu-latest
                steps:
                  - run: echo "the first job $((6 * 7))"
              second:
                needs: first
                runs-on: ubuntu-latest
                steps:
                  - uses: someone/action@0123
            """
        )
        self.assertStopped(
            result, 2, "job 'second', step 'someone/action': no stand-in for the action"
        )
        self.assertNotIn("the first job 42", result.stdout)

    def test_unknown_runners_and_shells_stop(self):
        for runs_on, step, said in [
            ("self-hosted", "- run: echo", "no stand-in for the runner 'self-hosted'"),
            ("ubuntu-latest", "- run: Write-Host\n  shell: pwsh", "runs no shell 'pwsh'"),
        ]:
            with self.subTest(runs_on):
                self.assertStopped(self.one_job(step, runs_on), 2, said)

    def test_a_job_of_another_runner_is_not_run_or_is_a_fixture(self):
        text = f"""
            on: push
            jobs:
              windows:
                runs-on: windows-latest
                steps:
                  - run: Write-Host never
                    shell: pwsh
                  - uses: {UPLOAD}
                    with:
                      name: packages-windows
                      path: build/
              gather:
                needs: windows
                runs-on: ubuntu-latest
                steps:
                  - uses: {DOWNLOAD}
                    with:
                      name: packages-windows
                  - run: cat made.txt
            """
        fixture = os.path.join(self.folder.name, "fixture")
        with open(fixture, "w") as file:
            file.write(
                '#!/bin/sh\nmkdir "$1/$NAME" && echo "laid by the fixture" >"$1/$NAME/made.txt"\n'
            )
        os.chmod(fixture, 0o755)
        for name, arguments, status, said in [
            ("no fixture", [], 0, "runs on windows-latest, a Windows runner, not here: not run"),
            ("a fixture", ["--fixture", f"windows={fixture}"], 0, "laid by the fixture"),
        ]:
            with self.subTest(name):
                os.environ["NAME"] = "packages-windows"
                result = self.run_workflow(text, arguments=arguments)
                self.assertRan(result, said)
                self.assertNotIn("never", result.stdout)
                if not arguments:
                    self.assertIn("gather: skipped", result.stdout)
        os.environ["NAME"] = "packages-other"
        result = self.run_workflow(text, arguments=["--fixture", f"windows={fixture}"])
        self.assertStopped(result, 1, "its fixture laid ['packages-other'], and the job uploads")
        del os.environ["NAME"]

    def test_an_environment_gives_its_secrets_only_where_it_deploys(self):
        secret = os.path.join(self.folder.name, "secret")
        with open(secret, "w") as file:
            file.write("the-environment-secret")
        arguments = [
            "--environment",
            "release=refs/tags/v*",
            "--secret",
            f"release:KEY={secret}",
            "--var",
            "release:URL=http://example.org",
        ]
        text = """
            on: push
            jobs:
              build:
                runs-on: ubuntu-latest
                environment: ${{ startsWith(github.ref, 'refs/tags/v') && 'release' || '' }}
                steps:
                  - env:
                      KEY: ${{ secrets.KEY }}
                      URL: ${{ vars.URL }}
                    run: echo "key [$KEY] url [$URL]"
            """
        result = self.run_workflow(text, ref="refs/heads/main", arguments=arguments)
        self.assertRan(result, "key [] url []")
        self.assertNotIn("the-environment-secret", result.stdout)
        result = self.run_workflow(text, ref="refs/tags/v1.0.0", arguments=arguments)
        self.assertRan(result, "key [the-environment-secret] url [http://example.org]")
        named = text.replace(
            "${{ startsWith(github.ref, 'refs/tags/v') && 'release' || '' }}", "release"
        )
        result = self.run_workflow(named, ref="refs/heads/main", arguments=arguments)
        self.assertStopped(
            result,
            1,
            'Branch "main" is not allowed to deploy to release due to environment protection',
        )
        self.assertNotIn("the-environment-secret", result.stdout)

    def test_gh_writes_a_release_with_contents_write_alone(self):
        for permission, status in [("read", 1), ("write", 0)]:
            with self.subTest(permission):
                result = self.run_workflow(
                    f"""
                    on: push
                    permissions:
                      contents: {permission}
                    jobs:
                      publish:
                        runs-on: ubuntu-latest
                        steps:
                          - env:
                              GH_TOKEN: ${{{{ github.token }}}}
                              GH_REPO: example/kapitaen
                            run: |
                              echo notes >notes.md && echo file >asset.txt
                              gh release create v1.0.0 --notes-file notes.md asset.txt
                    """
                )
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                published = os.path.join(self.state, "releases", "v1.0.0")
                self.assertEqual(os.path.isfile(os.path.join(published, "asset.txt")), status == 0)
                self.assertFalse(os.path.exists(published + ".draft"))
                if status:
                    self.assertIn("Resource not accessible by integration", result.stderr)

    def test_checkout_is_a_clean_clone_of_the_commit(self):
        result = self.one_job(
            f"""
            - uses: {CHECKOUT}
              with:
                persist-credentials: false
            - run: test "$(git rev-parse HEAD)" = "$GITHUB_SHA" && test -z "$(git status --porcelain)"
            - run: ls .github/workflows
            """
        )
        self.assertRan(result, "main.yml")

    def test_lint_finds_a_download_of_every_artifact(self):
        for given, status in [("pattern: packages-*", 0), ("merge-multiple: true", 1)]:
            with self.subTest(given):
                path = os.path.join(self.root, "lint.yml")
                with open(path, "w") as file:
                    file.write(
                        f"on: push\njobs:\n  gather:\n    runs-on: ubuntu-latest\n    steps:\n"
                        f"      - uses: {DOWNLOAD}\n        with:\n          {given}\n"
                    )
                result = subprocess.run(
                    [sys.executable, HERE, "lint", path], capture_output=True, text=True
                )
                self.assertEqual(result.returncode, status, result.stderr)

    def test_a_workflow_that_the_event_does_not_start(self):
        result = self.run_workflow(
            """
            on:
              push:
                tags: ['v*']
            jobs:
              only:
                runs-on: ubuntu-latest
                steps:
                  - run: echo
            """,
            ref="refs/heads/main",
        )
        self.assertStopped(result, 2, "does not run on a push of refs/heads/main")


if __name__ == "__main__":
    unittest.main()
