"""Runs a workflow of this repository here, as GitHub would run it for one event:

    python3 .ci/workflow run WORKFLOW --state DIR --ref REF [options]
    python3 .ci/workflow rerun WORKFLOW JOB --state DIR --ref REF [options]
    python3 .ci/workflow lint WORKFLOW...

run runs every job of WORKFLOW (a path such as .github/workflows/release.yml) whose runner is
this machine, as the last commit has it, on that commit, for a push of REF (refs/tags/v1.0.0,
refs/heads/main) or, with --event pull_request, a pull request; rerun runs one job of the run
kept in DIR again, with the results of its needs, as GitHub re-runs a job. DIR is where the run
keeps its jobs' workspaces, its artifacts and its releases (made if missing; a run empties it
first). Options:

    --repository OWNER/NAME      github.repository (example/kapitaen)
    --secret [ENV:]NAME=FILE     a secret of the repository, or of the environment ENV, whose
                                 value is the file's text; absent secrets are ''
    --var [ENV:]NAME=VALUE       a variable of the repository (vars.NAME), or of ENV
    --environment ENV=PATTERN    an environment that only refs matching PATTERN may deploy to
                                 (refs/tags/v*); a job that names it elsewhere fails, as on GitHub
    --fixture JOB=COMMAND        the job JOB runs on another runner: COMMAND, given a folder,
                                 lays the artifacts that the job uploads, a folder each
    --gates WORKFLOW             a called workflow that is the gate run itself (ci.yml): said,
                                 and not run
    --shuffle                    each job's RUNNER_TEMP lists its folders in shuffled order
                                 (disorderfs; needs root and FUSE)
    --fault NAME                 a fault that a stand-in injects once: kill-publish (gh release
                                 create killed after its first upload, as a cancelled job)

lint checks what neither linter checks: that every download of artifacts names the artifact or
a pattern. run exits 0 when every job that ran passed, 1 naming each job and step that failed,
and 2 with one line for a workflow, action, runner or expression that it cannot run. The
stand-ins are in stand_ins.py; "command NAME ..." runs one of its stand-in commands.
"""

import argparse
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import expressions  # noqa: E402
import runner  # noqa: E402
import stand_ins  # noqa: E402
import workflows  # noqa: E402

NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_-]*")


def scoped(text):
    """[ENV:]NAME=VALUE, as (ENV or None, NAME, VALUE)."""
    if "=" not in text:
        raise argparse.ArgumentTypeError(f"'{text}' is not [ENV:]NAME=VALUE")
    name, value = text.split("=", 1)
    environment, _, name = name.rpartition(":")
    if not NAME.fullmatch(name) or (environment and not NAME.fullmatch(environment)):
        raise argparse.ArgumentTypeError(f"'{text}' is not [ENV:]NAME=VALUE")
    return environment or None, name, value


def pair(text):
    environment, name, value = scoped(text)
    if environment is not None or not value:
        raise argparse.ArgumentTypeError(f"'{text}' is not NAME=VALUE")
    return name, value


def parse(arguments):
    parser = argparse.ArgumentParser(prog=".ci/workflow", description=__doc__.split("\n\n")[0])
    parser.add_argument("action", choices=["run", "rerun"])
    parser.add_argument("workflow")
    parser.add_argument("job", nargs="?")
    parser.add_argument("--state", required=True)
    parser.add_argument("--ref", required=True)
    parser.add_argument("--event", default="push", choices=["push", "pull_request"])
    parser.add_argument("--repository", default="example/kapitaen")
    parser.add_argument("--secret", type=scoped, action="append", default=[])
    parser.add_argument("--var", type=scoped, action="append", default=[])
    parser.add_argument("--environment", type=pair, action="append", default=[])
    parser.add_argument("--fixture", type=pair, action="append", default=[])
    parser.add_argument("--gates", action="append", default=[])
    parser.add_argument("--shuffle", action="store_true")
    parser.add_argument("--fault", action="append", default=[], choices=stand_ins.FAULTS)
    options = parser.parse_args(arguments)
    if (options.action == "rerun") != (options.job is not None):
        parser.error("rerun takes a JOB, and run none")
    if not re.fullmatch(r"refs/(heads|tags)/[^\s]+|refs/pull/[0-9]+/merge", options.ref):
        parser.error(f"--ref '{options.ref}' is no refs/heads/, refs/tags/ or refs/pull/ ref")
    if not re.fullmatch(r"[A-Za-z0-9-]+/[A-Za-z0-9._-]+", options.repository):
        parser.error(f"--repository '{options.repository}' is no OWNER/NAME")
    secrets, variables = {}, {}
    for environment, name, path in options.secret:
        if not os.path.isfile(path):
            parser.error(f"--secret {name}: no file at '{path}'")
        with open(path, encoding="utf-8") as file:
            secrets.setdefault(environment, {})[name] = file.read()
    for environment, name, value in options.var:
        variables.setdefault(environment, {})[name] = value
    for environment in set(secrets) | set(variables):
        if environment is not None and environment not in dict(options.environment):
            parser.error(
                f"the environment {environment} has secrets or variables; give it with "
                "--environment ENV=PATTERN"
            )
    options.settings = {
        "secrets": secrets,
        "variables": variables,
        "environments": dict(options.environment),
        "fixtures": {job: shlex.split(command) for job, command in options.fixture},
        "gates": set(options.gates),
        "shuffle": options.shuffle,
    }
    return options


def stopped(number, frame):
    """Stopped from outside: leave through the finally blocks, which unmount RUNNER_TEMP."""
    sys.exit(128 + number)


def main(arguments):
    signal.signal(signal.SIGTERM, stopped)
    if arguments[:1] == ["command"] and len(arguments) >= 2:
        stand_ins.command(arguments[1], arguments[2:])
        return 0
    if arguments[:1] == ["lint"]:
        try:
            found = workflows.lint(arguments[1:])
        except workflows.WorkflowError as error:
            found = [str(error)]
        for line in found:
            print(f".ci/workflow: {line}; name the artifact or a pattern", file=sys.stderr)
        return 1 if found else 0
    options = parse(arguments)
    state = os.path.abspath(options.state)
    if options.action == "run":
        # A run that was stopped may have left a job's RUNNER_TEMP mounted there.
        with open("/proc/mounts", encoding="utf-8") as file:
            for line in file:
                if line.split()[1].startswith(state + os.sep):
                    stand_ins.unmount(line.split()[1])
        if os.path.exists(state):
            shutil.rmtree(state)
        os.makedirs(state)
        with open(os.path.join(state, "repository"), "w", encoding="utf-8") as file:
            file.write(options.repository + "\n")
        for fault in options.fault:
            os.makedirs(os.path.join(state, "faults"), exist_ok=True)
            open(os.path.join(state, "faults", fault), "w").close()
    elif not os.path.isfile(os.path.join(state, "run.json")):
        print(f".ci/workflow: {state} holds no run to re-run a job of", file=sys.stderr)
        return 2
    root = os.getcwd()
    changed = subprocess.run(
        ["git", "status", "--porcelain", "--untracked-files=no"], capture_output=True, text=True
    ).stdout
    if changed:
        print(
            ".ci/workflow: the jobs run the last commit, without these uncommitted changes:\n"
            + changed,
            file=sys.stderr,
        )
    workflow = os.path.relpath(os.path.abspath(options.workflow), root)
    run = runner.Run(root, state, options.event, options.ref, options.repository, options.settings)
    try:
        if options.action == "run":
            run.run_workflow(workflow)
        else:
            run.rerun(workflow, options.job)
    except (workflows.WorkflowError, stand_ins.Unknown, expressions.ExpressionError) as error:
        print(f".ci/workflow: {error}", file=sys.stderr)
        return 2
    finally:
        run.unmount()
        run.save()
    print("\n--- the jobs:")
    for key, result in run.results.items():
        print(f"    {key}: {'not run here' if result.get('not run') else result['result']}")
    if run.failures:
        for failure in run.failures:
            print(f".ci/workflow: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
