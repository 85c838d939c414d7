"""One job of a workflow (one combination of its matrix) as the runner runs it on this machine:
its workspace, home and RUNNER_TEMP, its env, its steps in order with their if:, every run: line
as written with its ${{ }} expressions evaluated, the actions' stand-ins, and the files that
steps write to (GITHUB_ENV, GITHUB_PATH, GITHUB_OUTPUT) read back as the runner reads them.

    Job(run, workflow, job_id, key, data, contexts).run(workflow_data)  ->  (result, outputs)
"""

import os
import re
import shutil
import time

import expressions
import stand_ins
from workflows import STEP_KEYS, WorkflowError, step_name

SHELLS = {
    "bash": ["bash", "--noprofile", "--norc", "-eo", "pipefail", "{0}"],
    "sh": ["sh", "-e", "{0}"],
}
FILES = ("GITHUB_ENV", "GITHUB_PATH", "GITHUB_OUTPUT", "GITHUB_STEP_SUMMARY")


def parse_file_commands(path):
    """The NAME=value and NAME<<DELIMITER lines of a GITHUB_ENV or GITHUB_OUTPUT file."""
    values = {}
    if not os.path.exists(path):
        return values
    with open(path, encoding="utf-8") as file:
        lines = file.read().split("\n")
    at = 0
    while at < len(lines):
        line = lines[at].rstrip("\r")
        at += 1
        if not line:
            continue
        heredoc = re.fullmatch(r"([^=<]+)<<(.+)", line)
        if heredoc and "=" not in line.split("<<")[0]:
            name, delimiter, body = heredoc.group(1), heredoc.group(2), []
            while at < len(lines) and lines[at].rstrip("\r") != delimiter:
                body.append(lines[at].rstrip("\r"))
                at += 1
            if at >= len(lines):
                raise WorkflowError(f"{os.path.basename(path)}: {name} has no end '{delimiter}'")
            at += 1
            values[name] = "\n".join(body)
        elif "=" in line:
            name, value = line.split("=", 1)
            values[name] = value
        else:
            raise WorkflowError(f"{os.path.basename(path)}: cannot read the line '{line}'")
    return values


def holds(condition, contexts, status):
    """Whether an if: holds; one that names no status function holds only after success."""
    if condition is None:
        return status == "success"
    if isinstance(condition, bool):
        return condition and status == "success"
    text = str(condition)
    held = expressions.truthy(expressions.evaluate(text, contexts))
    return held if expressions.uses_status(text) else held and status == "success"


def clock():
    return time.strftime("%H:%M:%S")


class Job:
    """One job as it runs: its folders, env, contexts and the results of its steps."""

    def __init__(self, run, workflow, job_id, key, data, contexts, runner, token):
        self.run = run
        self.workflow = workflow
        self.job_id = job_id
        self.key = key
        self.data = data
        self.contexts = contexts
        self.runner = runner
        self.token = token
        self.label = f"{workflow} job '{key}'"
        self.folder = os.path.join(run.state, "jobs", stand_ins.safe_name(key))
        shutil.rmtree(self.folder, ignore_errors=True)
        self.workspace = os.path.join(self.folder, "workspace")
        self.home = os.path.join(self.folder, "home")
        self.bin = os.path.join(self.folder, "stand-ins")
        for path in (self.workspace, self.home, self.bin):
            os.makedirs(path)
        self.temp = run.make_temp(self.folder)
        self.env = {}
        self.path = []
        self.steps = {}
        self.status = "success"
        self.container = None
        self.permissions = {}

    def value(self, value, extra=None):
        """A value of the job's definition as a string, as the runner passes it on."""
        return expressions.to_string(expressions.resolve(value, {**self.contexts, **(extra or {})}))

    def step_contexts(self):
        return {
            **self.contexts,
            "env": dict(self.env),
            "steps": self.steps,
            "job": {"status": self.status, "container": {}, "services": {}},
            "runner": {
                "os": self.runner.os,
                "arch": "X64",
                "name": self.runner.name,
                "temp": self.temp,
                "tool_cache": os.path.join(self.folder, "tool-cache"),
            },
            "__status__": self.status,
        }

    def process_env(self, files):
        """The environment of a step's process: the runner's, the job's and GITHUB_PATH's."""
        github = self.contexts["github"]
        env = {
            "PATH": os.pathsep.join([*reversed(self.path), self.bin, self.run.base_path]),
            "HOME": self.home,
            # The runner's cache, which its jobs share, as on a runner of one's own.
            "XDG_CACHE_HOME": os.path.join(self.run.state, "cache"),
            "LANG": "C.UTF-8",
            "CI": "true",
            "GITHUB_ACTIONS": "true",
            "GITHUB_WORKSPACE": self.workspace,
            "GITHUB_REPOSITORY": self.run.repository,
            "GITHUB_REPOSITORY_OWNER": self.run.repository.split("/")[0],
            "GITHUB_REF": self.run.ref,
            "GITHUB_REF_NAME": github["ref_name"],
            "GITHUB_REF_TYPE": github["ref_type"],
            "GITHUB_SHA": self.run.sha,
            "GITHUB_EVENT_NAME": self.run.event,
            "GITHUB_RUN_ID": self.run.run_id,
            "GITHUB_JOB": self.job_id,
            "RUNNER_OS": self.runner.os,
            "RUNNER_ARCH": "X64",
            "RUNNER_TEMP": self.temp,
            stand_ins.STATE_VARIABLE: self.run.state,
            **files,
        }
        env.update(self.env)
        return env

    def run_steps(self, workflow_data):
        """Runs the steps; gives the job's result and outputs."""
        definition = self.data
        container = definition.get("container")
        if container is not None:
            image = container if isinstance(container, str) else container.get("image")
            self.container = stand_ins.container(self.value(image), self.label)
        for name, value in (workflow_data.get("env") or {}).items():
            self.env[name] = self.value(value)
        self.contexts = {**self.contexts, "env": dict(self.env)}
        for name, value in (definition.get("env") or {}).items():
            self.env[name] = self.value(value)
        defaults = {
            **((workflow_data.get("defaults") or {}).get("run") or {}),
            **((definition.get("defaults") or {}).get("run") or {}),
        }
        permissions = definition.get("permissions", workflow_data.get("permissions"))
        self.permissions = permissions if isinstance(permissions, dict) else {}
        self.run.issue_token(self.token, self.permissions)
        timeout = float(self.value(definition.get("timeout-minutes", 360))) * 60
        started = time.monotonic()
        print(f"\n--- {clock()} {self.label}, on {self.runner.about}", flush=True)
        stand_ins.prepare_job(self)
        failed_step = None
        for index, step in enumerate(definition.get("steps") or []):
            unknown = set(step) - STEP_KEYS
            if unknown:
                raise WorkflowError(
                    f"{self.label}, step {index + 1}: the runner reads no {unknown}"
                )
            name = step_name(step)
            contexts = self.step_contexts()
            if not holds(step.get("if"), contexts, self.status):
                print(f"--- {clock()} {self.label}, step '{name}': skipped", flush=True)
                continue
            left = timeout - (time.monotonic() - started)
            began = time.monotonic()
            outcome = self.run_step(step, name, index, defaults, left)
            print(
                f"--- {clock()} {self.label}, step '{name}': {outcome}, "
                f"{time.monotonic() - began:.0f} s",
                flush=True,
            )
            if step.get("id"):
                self.steps[step["id"]]["outcome"] = outcome
            if outcome != "success":
                continued = expressions.truthy(
                    expressions.resolve(step.get("continue-on-error", False), contexts)
                )
                if step.get("id"):
                    self.steps[step["id"]]["conclusion"] = "success" if continued else "failure"
                if not continued:
                    self.status = "failure"
                    failed_step = failed_step or name
        outputs = {
            name: self.value(value, {"steps": self.steps})
            for name, value in (definition.get("outputs") or {}).items()
        }
        if self.status != "success":
            self.run.failures.append(f"{self.label}, step '{failed_step}' failed")
        self.run.unmount()  # RUNNER_TEMP is the job's alone
        return self.status, outputs

    def run_step(self, step, name, index, defaults, left):
        where = f"{self.label}, step '{name}'"
        print(f"--- {clock()} {where}", flush=True)
        step_id = step.get("id")
        if step_id:
            self.steps[step_id] = {"outputs": {}, "outcome": None, "conclusion": None}
        contexts = self.step_contexts()
        files = {}
        for variable in FILES:
            files[variable] = os.path.join(self.folder, f"step-{index}-{variable.lower()}")
            open(files[variable], "w", encoding="utf-8").close()
        env = self.process_env(files)
        for key, value in (step.get("env") or {}).items():
            env[key] = expressions.to_string(expressions.resolve(value, contexts))
        minutes = expressions.resolve(step.get("timeout-minutes", left / 60), contexts)
        timeout = min(float(expressions.to_string(minutes)) * 60, left)
        try:
            if "uses" in step:
                inputs = {
                    key: expressions.to_string(expressions.resolve(value, contexts))
                    for key, value in (step.get("with") or {}).items()
                }
                outputs = stand_ins.action(step["uses"], where).run(self, inputs, env, timeout)
            elif "run" in step:
                script = expressions.to_string(expressions.interpolate(step["run"], contexts))
                shell = step.get("shell") or defaults.get("shell") or "bash -e {0}"
                directory = step.get("working-directory") or defaults.get("working-directory")
                self.run_script(where, script, shell, directory, env, timeout, index)
                outputs = {}
            else:
                raise WorkflowError(f"{where}: a step needs uses: or run:")
        except stand_ins.StepFailed as failure:
            print(f"{where} failed: {failure}", flush=True)
            return "failure"
        if step_id:
            self.steps[step_id]["outputs"].update(outputs or {})
            self.steps[step_id]["outputs"].update(parse_file_commands(files["GITHUB_OUTPUT"]))
        self.env.update(parse_file_commands(files["GITHUB_ENV"]))
        with open(files["GITHUB_PATH"], encoding="utf-8") as file:
            self.path.extend(line.strip() for line in file if line.strip())
        return "success"

    def run_script(self, where, script, shell, directory, env, timeout, index):
        command = SHELLS.get(shell)
        if command is None:
            if "{0}" not in shell or shell.split()[0] not in SHELLS:
                raise WorkflowError(f"{where}: the runner runs no shell '{shell}'")
            command = shell.split()
        path = os.path.join(self.folder, f"step-{index}.sh")
        with open(path, "w", encoding="utf-8") as file:
            file.write(script)
        arguments = [path if part == "{0}" else part for part in command]
        cwd = os.path.join(self.workspace, directory) if directory else self.workspace
        status = stand_ins.execute(arguments, env, cwd, timeout, where)
        if status != 0:
            raise stand_ins.StepFailed(f"exit {status}")
