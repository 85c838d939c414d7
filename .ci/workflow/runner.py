"""Runs the jobs of a GitHub Actions workflow on this machine, as the runner runs them: in the
order of their needs, each in a workspace of its own with its env, every run: line as written
(with its ${{ }} expressions evaluated) and every if:, with the files that steps write to
(GITHUB_ENV, GITHUB_PATH, GITHUB_OUTPUT) read back as the runner reads them; jobs, outputs and
matrices as the workflow syntax defines them; and a reusable workflow of the repository called
with its inputs. Only what this machine lacks is stood in, each in stand_ins.py: the actions, the
runners and containers, the commands that only GitHub has, and the steps that need Windows. Anything
else that it does not know stops the run with a message that names it.
"""

import itertools
import json
import os
import re
import shutil
import subprocess
import sys
import time

import expressions
import stand_ins

try:
    import yaml
except ImportError:  # pragma: no cover
    sys.exit("the workflow runner needs PyYAML (Debian: python3-yaml)")

SHELLS = {
    "bash": ["bash", "--noprofile", "--norc", "-eo", "pipefail", "{0}"],
    "sh": ["sh", "-e", "{0}"],
}
# Keys of a job and of a step that this runner reads; any other stops it.
JOB_KEYS = {
    "container",
    "defaults",
    "env",
    "environment",
    "if",
    "name",
    "needs",
    "outputs",
    "permissions",
    "runs-on",
    "secrets",
    "steps",
    "strategy",
    "timeout-minutes",
    "uses",
    "with",
    "concurrency",
}
STEP_KEYS = {
    "continue-on-error",
    "env",
    "id",
    "if",
    "name",
    "run",
    "shell",
    "timeout-minutes",
    "uses",
    "with",
    "working-directory",
}


class WorkflowError(Exception):
    """A workflow that does not run: the message names the job and step."""


def parse(text, where):
    """A workflow's YAML, with its key on, which YAML 1.1 reads as true, named on."""
    try:
        data = yaml.safe_load(text)
    except yaml.YAMLError as error:
        raise WorkflowError(f"cannot read {where}: {error}") from error
    if not isinstance(data, dict):
        raise WorkflowError(f"{where} is no workflow")
    if True in data:
        data["on"] = data.pop(True)
    return data


def load(path):
    try:
        with open(path, encoding="utf-8") as file:
            return parse(file.read(), path)
    except OSError as error:
        raise WorkflowError(f"cannot read {path}: {error}") from error


def triggers(data):
    on = data.get("on") or {}
    if isinstance(on, str):
        return {on: {}}
    if isinstance(on, list):
        return {name: {} for name in on}
    return {name: (value or {}) for name, value in on.items()}


def matches_any(value, patterns):
    return any(stand_ins.glob_match(pattern, value, slashes=True) for pattern in patterns)


def triggered(data, event, ref):
    """Whether a push or pull request of ref starts the workflow, as its on: filters say."""
    on = triggers(data)
    if event not in on:
        return False
    filters = on[event]
    unknown = set(filters) - ({"branches", "tags"} if event == "push" else set())
    if unknown:
        raise WorkflowError(f"no stand-in reads the {event} filters {sorted(unknown)}")
    if event != "push":
        return True
    if ref.startswith("refs/tags/"):
        patterns, name = filters.get("tags"), ref[len("refs/tags/") :]
        return patterns is not None and matches_any(name, patterns) if filters else True
    patterns, name = filters.get("branches"), ref[len("refs/heads/") :]
    if not filters:
        return True
    return patterns is not None and matches_any(name, patterns)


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


def step_name(step):
    """What a step is called: its name, or else its action without the commit, or the first line
    of what it runs."""
    if step.get("name"):
        return str(step["name"])
    if step.get("uses"):
        return str(step["uses"]).split("@")[0]
    return str(step.get("run") or "").split("\n")[0]


def as_list(value):
    if value is None:
        return []
    return [value] if isinstance(value, str) else list(value)


def order(jobs, where):
    """The jobs in an order that puts each after its needs, ties in the file's order."""
    done, result = set(), []
    for job_id, job in jobs.items():
        for need in as_list(job.get("needs")):
            if need not in jobs:
                raise WorkflowError(f"{where}: job '{job_id}' needs '{need}', which is no job")
    while len(result) < len(jobs):
        ready = [
            job_id
            for job_id, job in jobs.items()
            if job_id not in done and set(as_list(job.get("needs"))) <= done
        ]
        if not ready:
            raise WorkflowError(f"{where}: the jobs' needs go round in a circle")
        done.add(ready[0])
        result.append(ready[0])
    return result


class Job:
    """One job (one combination of its matrix) as it runs: its workspace, files and contexts."""

    def __init__(self, run, workflow, job_id, key, data, contexts):
        self.run = run
        self.workflow = workflow
        self.job_id = job_id
        self.key = key
        self.data = data
        self.contexts = contexts
        self.label = f"{workflow} job '{key}'"
        folder = os.path.join(run.state, "jobs", stand_ins.safe_name(key))
        shutil.rmtree(folder, ignore_errors=True)
        self.folder = folder
        self.workspace = os.path.join(folder, "workspace")
        self.home = os.path.join(folder, "home")
        self.bin = os.path.join(folder, "stand-ins")
        for path in (self.workspace, self.home, self.bin):
            os.makedirs(path)
        self.temp = run.make_temp(folder)
        self.env = {}
        self.path = []
        self.steps = {}
        self.status = "success"
        self.runner = None
        self.container = None
        self.permissions = {}

    def evaluate(self, text, extra=None):
        return expressions.interpolate(text, {**self.contexts, **(extra or {})})

    def value(self, value, extra=None):
        """A value of the job's definition as a string, as the runner passes it on."""
        return expressions.to_string(expressions.resolve(value, {**self.contexts, **(extra or {})}))

    def step_contexts(self):
        return {
            **self.contexts,
            "env": dict(self.env),
            "steps": self.steps,
            "job": {"status": self.status, "container": {}, "services": {}},
            "runner": self.runner_context(),
            "__status__": self.status,
        }

    def runner_context(self):
        return {
            "os": self.runner.os,
            "arch": "X64",
            "name": self.runner.name,
            "temp": self.temp,
            "tool_cache": os.path.join(self.folder, "tool-cache"),
        }

    def process_env(self, files):
        """The environment of a step's process: the runner's, the job's and GITHUB_PATH's."""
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
            "GITHUB_REF_NAME": self.contexts["github"]["ref_name"],
            "GITHUB_REF_TYPE": self.contexts["github"]["ref_type"],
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
        for name, value in self.env.items():
            env[name] = value
        return env


class Run:
    """One run of a workflow, with the artifacts and jobs of every workflow that it calls."""

    def __init__(self, root, state, event, ref, repository, secrets, variables, shuffle):
        self.root = os.path.abspath(root)
        self.state = os.path.abspath(state)
        self.event = event
        self.ref = ref
        self.repository = repository
        self.secrets = secrets
        self.variables = variables
        self.shuffle = shuffle
        self.sha = subprocess.run(
            ["git", "-C", self.root, "rev-parse", "HEAD"],
            check=True,
            capture_output=True,
            text=True,
        ).stdout.strip()
        self.base_path = os.environ.get("PATH", "/usr/bin:/bin")
        self.run_id = "1"
        self.mounts = []
        self.results = {}
        self.failures = []
        # Every artifact of the run, those of the workflows that it calls too, a folder each.
        self.artifacts = os.path.join(self.state, "artifacts")
        os.makedirs(self.artifacts, exist_ok=True)

    def workflow(self, path):
        """A workflow as the commit that runs has it, which a job's checkout has too."""
        shown = subprocess.run(
            ["git", "-C", self.root, "show", f"{self.sha}:{path}"], capture_output=True, text=True
        )
        if shown.returncode != 0:
            raise WorkflowError(f"the commit {self.sha[:12]} has no {path}")
        return parse(shown.stdout, path)

    def make_temp(self, folder):
        """RUNNER_TEMP; with shuffle, a disorderfs view of it that lists folders in any order,
        until the job ends."""
        backing = os.path.join(folder, "temp")
        os.makedirs(backing)
        if not self.shuffle:
            return backing
        view = os.path.join(folder, "temp-shuffled")
        os.makedirs(view)
        stand_ins.mount_shuffled(backing, view)
        self.mounts.append(view)
        return view

    def unmount(self):
        while self.mounts:
            stand_ins.unmount(self.mounts.pop())

    def github(self, workflow_name, job_id, extra=None):
        tag = self.ref.startswith("refs/tags/")
        name = re.sub(r"^refs/(heads|tags)/", "", self.ref)
        return {
            "event_name": self.event,
            "ref": self.ref,
            "ref_name": name,
            "ref_type": "tag" if tag else "branch",
            "repository": self.repository,
            "repository_owner": self.repository.split("/")[0],
            "sha": self.sha,
            "token": stand_ins.TOKEN,
            "run_id": self.run_id,
            "run_number": self.run_id,
            "run_attempt": "1",
            "server_url": "https://github.com",
            "api_url": "https://api.github.com",
            "workflow": workflow_name,
            "job": job_id,
            "actor": "stand-in",
            "event": {},
            **(extra or {}),
        }

    def preflight(self, path, seen=None):
        """Before any job runs: every key, action and expression of the workflow and of those
        that it calls is one that this runner knows, so that none stops it half way."""
        seen = seen if seen is not None else set()
        if path in seen:
            return
        seen.add(path)
        name = os.path.basename(path)
        data = self.workflow(path)
        texts = []

        def gather(value):
            if isinstance(value, str):
                texts.extend(expressions.MARKER.findall(value))
            elif isinstance(value, dict):
                for item in value.values():
                    gather(item)
            elif isinstance(value, list):
                for item in value:
                    gather(item)

        gather(data.get("env"))
        for job_id, job in (data.get("jobs") or {}).items():
            where = f"{name} job '{job_id}'"
            unknown = set(job) - JOB_KEYS
            if unknown:
                raise WorkflowError(f"{where}: no stand-in reads {sorted(unknown)}")
            for key in ("if",):
                if isinstance(job.get(key), str):
                    texts.append(job[key])
            gather({k: v for k, v in job.items() if k != "steps"})
            if "uses" in job:
                called = re.fullmatch(
                    r"\./(\.github/workflows/[A-Za-z0-9_.-]+\.ya?ml)", job["uses"]
                )
                if not called:
                    raise WorkflowError(f"{where}: no stand-in calls '{job['uses']}'")
                if not stand_ins.called_workflow(os.path.basename(called.group(1))):
                    self.preflight(called.group(1), seen)
                continue
            for index, step in enumerate(job.get("steps") or []):
                step_where = f"{where}, step '{step_name(step)}'"
                unknown = set(step) - STEP_KEYS
                if unknown:
                    raise WorkflowError(f"{step_where}: no stand-in reads {sorted(unknown)}")
                if "uses" in step:
                    stand_ins.action(step["uses"], step_where)
                if isinstance(step.get("if"), str):
                    texts.append(step["if"])
                gather(step)
        for text in texts:
            expressions.Parser(expressions.strip_markers(text)).check()

    def run_workflow(self, path, inputs=None, secrets=None, prefix="", called=False):
        name = os.path.basename(path)
        data = self.workflow(path)
        if not called:
            self.preflight(path)
        if called:
            if "workflow_call" not in triggers(data):
                raise WorkflowError(f"{name} is called, but has no on: workflow_call")
        elif not triggered(data, self.event, self.ref):
            raise WorkflowError(f"{name} does not run on a {self.event} of {self.ref}")
        jobs = data.get("jobs") or {}
        results = {}
        for job_id in order(jobs, name):
            key = f"{prefix}{job_id}"
            job = jobs[job_id]
            unknown = set(job) - JOB_KEYS
            if unknown:
                raise WorkflowError(f"{name} job '{job_id}': no stand-in reads {sorted(unknown)}")
            needs = {
                need: {"result": results[need]["result"], "outputs": results[need]["outputs"]}
                for need in as_list(job.get("needs"))
            }
            contexts = {
                "github": self.github(data.get("name", name), job_id),
                "needs": needs,
                "vars": self.variables,
                "inputs": inputs or {},
                "secrets": secrets if secrets is not None else self.secrets,
                "matrix": {},
                "strategy": {},
            }
            results[job_id] = self.run_job(name, data, job_id, key, job, contexts, needs)
            self.results[key] = results[job_id]
        return results

    def job_status(self, needs):
        states = {need["result"] for need in needs.values()}
        if "failure" in states:
            return "failure"
        if states - {"success"}:
            return "skipped"
        return "success"

    def run_job(self, workflow, data, job_id, key, job, contexts, needs):
        status = self.job_status(needs)
        if not holds(job.get("if"), {**contexts, "__status__": status}, status):
            print(f"\n--- {workflow} job '{key}': skipped", flush=True)
            return {"result": "skipped", "outputs": {}}
        if "uses" in job:
            return self.call_workflow(workflow, key, job, contexts)

        combinations = self.matrix(job, contexts, f"{workflow} job '{key}'")
        outputs, result = {}, "success"
        for matrix in combinations:
            suffix = f" ({', '.join(expressions.to_string(v) for v in matrix.values())})"
            instance = {**contexts, "matrix": matrix, "strategy": {"job-total": len(combinations)}}
            one = Job(self, workflow, job_id, key + (suffix if matrix else ""), job, instance)
            outcome, produced = self.run_steps(one, data)
            outputs.update(produced)
            if outcome != "success":
                result = "failure"
        return {"result": result, "outputs": outputs}

    def matrix(self, job, contexts, where):
        strategy = job.get("strategy") or {}
        unknown = set(strategy) - {"matrix", "fail-fast", "max-parallel"}
        if unknown:
            raise WorkflowError(f"{where}: no stand-in reads strategy {sorted(unknown)}")
        matrix = strategy.get("matrix")
        if matrix is None:
            return [{}]
        if isinstance(matrix, str):
            matrix = expressions.resolve(matrix, contexts)
        axes, include, exclude = {}, [], []
        for name, values in matrix.items():
            if isinstance(values, str):
                values = expressions.resolve(values, contexts)
            if name == "include":
                include = values
            elif name == "exclude":
                exclude = values
            elif not isinstance(values, list) or not values:
                raise WorkflowError(f"{where}: matrix {name} is no list of values: {values!r}")
            else:
                axes[name] = values
        combinations = [dict(zip(axes, values)) for values in itertools.product(*axes.values())]
        combinations = [
            c
            for c in combinations
            if not any(all(c.get(k) == v for k, v in e.items()) for e in exclude)
        ]
        for extra in include or []:
            extended = False
            for combination in combinations:
                if all(combination.get(k) == v for k, v in extra.items() if k in axes):
                    combination.update(extra)
                    extended = True
            if not extended:
                combinations.append(dict(extra))
        return combinations or [{}]

    def call_workflow(self, workflow, key, job, contexts):
        called = job["uses"]
        match = re.fullmatch(r"\./(\.github/workflows/[A-Za-z0-9_.-]+\.ya?ml)", called)
        if not match:
            raise WorkflowError(f"{workflow} job '{key}': no stand-in calls '{called}'")
        path = match.group(1)
        inputs = {
            name: expressions.to_string(expressions.resolve(value, contexts))
            for name, value in (job.get("with") or {}).items()
        }
        declared = (triggers(self.workflow(path))["workflow_call"] or {}).get("inputs") or {}
        for name, definition in declared.items():
            if definition.get("required") and name not in inputs:
                raise WorkflowError(f"{workflow} job '{key}': {path} needs the input {name}")
        for name in inputs:
            if name not in declared:
                raise WorkflowError(f"{workflow} job '{key}': {path} has no input {name}")
        secrets = {}
        if job.get("secrets") == "inherit":
            secrets = dict(self.secrets)
        elif isinstance(job.get("secrets"), dict):
            secrets = {
                name: expressions.to_string(expressions.resolve(value, contexts))
                for name, value in job["secrets"].items()
            }
        stand_in = stand_ins.called_workflow(os.path.basename(path))
        if stand_in:
            print(f"\n--- {workflow} job '{key}': {path}, stood in: {stand_in.about}", flush=True)
            stand_in.run(self, path, key + "/")
            return {"result": "success", "outputs": {}}
        print(f"\n--- {workflow} job '{key}': calls {path}", flush=True)
        results = self.run_workflow(path, inputs, secrets, key + "/", called=True)
        failed = any(result["result"] == "failure" for result in results.values())
        return {"result": "failure" if failed else "success", "outputs": {}}

    def run_steps(self, job, data):
        where = job.label
        definition = job.data
        job.runner = stand_ins.runner(job.evaluate(definition.get("runs-on", "")), where)
        container = definition.get("container")
        if container is not None:
            image = container if isinstance(container, str) else container.get("image")
            job.container = stand_ins.container(job.evaluate(image), where)
        workflow_env = {name: job.value(value) for name, value in (data.get("env") or {}).items()}
        job.env.update(workflow_env)
        job.contexts = {**job.contexts, "env": dict(job.env)}
        for name, value in (definition.get("env") or {}).items():
            job.env[name] = job.value(value)
        defaults = {
            **((data.get("defaults") or {}).get("run") or {}),
            **((definition.get("defaults") or {}).get("run") or {}),
        }
        permissions = definition.get("permissions", data.get("permissions"))
        job.permissions = permissions if isinstance(permissions, dict) else {}
        timeout = float(job.value(definition.get("timeout-minutes", 360))) * 60
        started = time.monotonic()
        print(f"\n--- {where}, on {job.runner.about}", flush=True)
        stand_ins.prepare_job(job)
        failed_step = None
        for index, step in enumerate(definition.get("steps") or []):
            unknown = set(step) - STEP_KEYS
            if unknown:
                raise WorkflowError(
                    f"{where}, step {index + 1}: no stand-in reads {sorted(unknown)}"
                )
            name = step_name(step)
            contexts = job.step_contexts()
            if not holds(step.get("if"), contexts, job.status):
                print(f"--- {where}, step '{name}': skipped", flush=True)
                continue
            left = timeout - (time.monotonic() - started)
            began = time.monotonic()
            outcome = self.run_step(job, step, name, index, defaults, left)
            print(
                f"--- {where}, step '{name}': {outcome}, {time.monotonic() - began:.0f} s",
                flush=True,
            )
            if step.get("id"):
                job.steps[step["id"]]["outcome"] = outcome
            if outcome != "success":
                continued = expressions.truthy(
                    expressions.resolve(step.get("continue-on-error", False), contexts)
                )
                if step.get("id"):
                    job.steps[step["id"]]["conclusion"] = "success" if continued else "failure"
                if not continued:
                    job.status = "failure"
                    failed_step = failed_step or name
        outputs = {
            name: job.value(value, {"steps": job.steps})
            for name, value in (definition.get("outputs") or {}).items()
        }
        if job.status != "success":
            self.failures.append(f"{where}, step '{failed_step}' failed")
        self.unmount()  # RUNNER_TEMP is the job's alone
        return job.status, outputs

    def run_step(self, job, step, name, index, defaults, left):
        where = f"{job.label}, step '{name}'"
        print(f"--- {where}", flush=True)
        step_id = step.get("id")
        if step_id:
            job.steps[step_id] = {"outputs": {}, "outcome": None, "conclusion": None}
        contexts = job.step_contexts()
        step_env = {
            name: expressions.to_string(expressions.resolve(value, contexts))
            for name, value in (step.get("env") or {}).items()
        }
        files = {}
        for variable in ("GITHUB_ENV", "GITHUB_PATH", "GITHUB_OUTPUT", "GITHUB_STEP_SUMMARY"):
            files[variable] = os.path.join(job.folder, f"step-{index}-{variable.lower()}")
            open(files[variable], "w", encoding="utf-8").close()
        env = job.process_env(files)
        env.update(step_env)
        minutes = expressions.resolve(step.get("timeout-minutes", left / 60), contexts)
        timeout = float(expressions.to_string(minutes)) * 60
        timeout = min(timeout, left)
        try:
            stand_in = stand_ins.step(job.workflow, job.job_id, name)
            if stand_in:
                print(f"    stood in: {stand_in.about}", flush=True)
                outputs = stand_in.run(job, env, timeout)
            elif "uses" in step:
                inputs = {
                    key: expressions.to_string(expressions.resolve(value, contexts))
                    for key, value in (step.get("with") or {}).items()
                }
                outputs = stand_ins.action(step["uses"], where).run(job, inputs, env, timeout)
            elif "run" in step:
                script = expressions.to_string(expressions.interpolate(step["run"], contexts))
                shell = step.get("shell") or defaults.get("shell")
                directory = step.get("working-directory") or defaults.get("working-directory")
                self.run_script(job, where, script, shell, directory, env, timeout, index)
                outputs = {}
            else:
                raise WorkflowError(f"{where}: a step needs uses: or run:")
        except stand_ins.StepFailed as failure:
            print(f"{where} failed: {failure}", flush=True)
            return "failure"
        if step_id:
            job.steps[step_id]["outputs"].update(outputs or {})
            job.steps[step_id]["outputs"].update(parse_file_commands(files["GITHUB_OUTPUT"]))
        job.env.update(parse_file_commands(files["GITHUB_ENV"]))
        with open(files["GITHUB_PATH"], encoding="utf-8") as file:
            job.path.extend(line.strip() for line in file if line.strip())
        return "success"

    def run_script(self, job, where, script, shell, directory, env, timeout, index):
        if shell is None:
            shell = job.runner.default_shell
        command = stand_ins.shell(shell, job, where) or SHELLS.get(shell)
        if command is None:
            if "{0}" not in shell:
                raise WorkflowError(f"{where}: no stand-in runs the shell '{shell}'")
            command = shell.split()
        path = os.path.join(job.folder, f"step-{index}.sh")
        with open(path, "w", encoding="utf-8") as file:
            file.write(script)
        arguments = [path if part == "{0}" else part for part in command]
        cwd = os.path.join(job.workspace, directory) if directory else job.workspace
        status = stand_ins.execute(arguments, env, cwd, timeout, where)
        if status != 0:
            raise stand_ins.StepFailed(f"exit {status}")

    def save(self):
        with open(os.path.join(self.state, "run.json"), "w", encoding="utf-8") as file:
            json.dump(self.results, file, indent=2)

    def restore(self):
        with open(os.path.join(self.state, "run.json"), encoding="utf-8") as file:
            self.results = json.load(file)

    def rerun(self, path, job_id):
        """Runs one job again, as GitHub re-runs it: with the needs' results of the run before."""
        name = os.path.basename(path)
        data = self.workflow(path)
        jobs = data.get("jobs") or {}
        if job_id not in jobs:
            raise WorkflowError(f"{name} has no job '{job_id}'")
        self.restore()
        job = jobs[job_id]
        needs = {
            need: {"result": self.results[need]["result"], "outputs": self.results[need]["outputs"]}
            for need in as_list(job.get("needs"))
        }
        contexts = {
            "github": self.github(data.get("name", name), job_id, {"run_attempt": "2"}),
            "needs": needs,
            "vars": self.variables,
            "inputs": {},
            "secrets": self.secrets,
            "matrix": {},
            "strategy": {},
        }
        self.results[job_id] = self.run_job(name, data, job_id, job_id, job, contexts, needs)
        return self.results[job_id]
