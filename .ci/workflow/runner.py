"""One run of a workflow, as GitHub runs it for one event: its jobs in the order of their needs,
each combination of a matrix a job of its own (jobs.py), a reusable workflow of the repository
called with its inputs and secrets, and a job re-run with the results of its needs as they were.
A job runs here when its runner is this machine. One of another runner (Windows, macOS) is not
run, and says so; where the run is given a fixture for it, that fixture lays its uploads, under
the names that its upload steps give them. A called workflow whose jobs all run elsewhere, or
that is the gate run itself, is not run either, and says so.

Environments are as GitHub's: a job that names one gets its secrets and variables beside the
repository's, and fails where the environment may not be deployed to from the run's ref.
"""

import itertools
import json
import os
import re
import shutil
import subprocess
import time

import expressions
import stand_ins
from jobs import Job, clock, holds
from workflows import CALL, WorkflowError, as_list, check, order, parse, triggered, triggers


def protection_message(ref, environment):
    """GitHub's words for a job whose ref may not deploy to its environment."""
    kind = "Tag" if ref.startswith("refs/tags/") else "Branch"
    name = re.sub(r"^refs/(heads|tags)/", "", ref)
    return (
        f'{kind} "{name}" is not allowed to deploy to {environment} due to environment '
        "protection rules."
    )


class Run:
    """One run of a workflow, with the artifacts and jobs of every workflow that it calls.

    secrets, variables  {environment or None: {name: value}}; None holds the repository's
    environments        {name: the pattern of the refs that may deploy to it}
    fixtures            {job id: the command that lays that job's uploads into its argument}
    gates               the names of called workflows that are the gate run itself
    """

    def __init__(self, root, state, event, ref, repository, options):
        self.root = os.path.abspath(root)
        self.state = os.path.abspath(state)
        self.event = event
        self.ref = ref
        self.repository = repository
        self.secrets = options.get("secrets", {})
        self.variables = options.get("variables", {})
        self.environments = options.get("environments", {})
        self.fixtures = options.get("fixtures", {})
        self.gates = options.get("gates", set())
        self.shuffle = options.get("shuffle", False)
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
        self.tokens = 0
        # Every artifact of the run, those of the workflows that it calls too, a folder each.
        self.artifacts = os.path.join(self.state, "artifacts")
        os.makedirs(self.artifacts, exist_ok=True)

    # What the run reads and keeps ------------------------------------------------------------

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

    def new_token(self):
        self.tokens += 1
        return f"stand-in-token-{self.tokens}"

    def issue_token(self, token, permissions):
        """What the job's token may do, for the gh stand-in to check."""
        folder = os.path.join(self.state, "tokens")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, token), "w", encoding="utf-8") as file:
            json.dump(permissions, file)

    def save(self):
        with open(os.path.join(self.state, "run.json"), "w", encoding="utf-8") as file:
            json.dump(self.results, file, indent=2)

    def github(self, workflow_name, job_id, token, extra=None):
        name = re.sub(r"^refs/(heads|tags)/", "", self.ref)
        return {
            "event_name": self.event,
            "ref": self.ref,
            "ref_name": name,
            "ref_type": "tag" if self.ref.startswith("refs/tags/") else "branch",
            "repository": self.repository,
            "repository_owner": self.repository.split("/")[0],
            "sha": self.sha,
            "token": token,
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

    # Before any job ---------------------------------------------------------------------------

    def preflight(self, path, seen=None):
        """Every workflow that the run may reach is one that the runner knows."""
        seen = seen if seen is not None else set()
        if path in seen or os.path.basename(path) in self.gates:
            return
        seen.add(path)
        for called in check(self.workflow(path), os.path.basename(path)):
            self.preflight(called, seen)

    # Workflows and jobs -----------------------------------------------------------------------

    def run_workflow(self, path, inputs=None, secrets=None, prefix="", called=False):
        name = os.path.basename(path)
        data = self.workflow(path)
        if not called:
            self.preflight(path)
            if not triggered(data, self.event, self.ref):
                raise WorkflowError(f"{name} does not run on a {self.event} of {self.ref}")
        elif "workflow_call" not in triggers(data):
            raise WorkflowError(f"{name} is called, but has no on: workflow_call")
        jobs = data.get("jobs") or {}
        results = {}
        for job_id in order(jobs, name):
            base = self.base_contexts(jobs[job_id], results, inputs, secrets)
            results[job_id] = self.run_job(name, data, job_id, prefix + job_id, base)
            self.results[prefix + job_id] = results[job_id]
        return results

    def base_contexts(self, job, results, inputs=None, secrets=None):
        """What a job starts from: the results of its needs, the workflow's inputs, and the
        secrets that it was called with, or else the repository's."""
        return {
            "needs": {
                need: {"result": results[need]["result"], "outputs": results[need]["outputs"]}
                for need in as_list(job.get("needs"))
            },
            "inputs": inputs or {},
            "secrets": secrets if secrets is not None else self.secrets.get(None, {}),
            "matrix": {},
            "strategy": {},
        }

    def run_job(self, workflow, data, job_id, key, base, attempt=None):
        job = data["jobs"][job_id]
        states = {need["result"] for need in base["needs"].values()}
        status = (
            "failure" if "failure" in states else "skipped" if states - {"success"} else "success"
        )
        token = self.new_token()
        extra = {"run_attempt": attempt} if attempt else None
        contexts = {
            **base,
            "github": self.github(data.get("name", workflow), job_id, token, extra),
            "vars": self.variables.get(None, {}),
        }
        if not holds(job.get("if"), {**contexts, "__status__": status}, status):
            print(f"\n--- {clock()} {workflow} job '{key}': skipped", flush=True)
            return {"result": "skipped", "outputs": {}}
        if "uses" in job:
            return self.call_workflow(workflow, key, job, contexts)
        combinations = self.matrix(job, contexts, f"{workflow} job '{key}'")
        outputs, result, said = {}, "success", []
        for matrix in combinations:
            suffix = f" ({', '.join(expressions.to_string(v) for v in matrix.values())})"
            one_key = key + (suffix if matrix else "")
            one = {**contexts, "matrix": matrix, "strategy": {"job-total": len(combinations)}}
            label = expressions.to_string(expressions.resolve(job.get("runs-on", ""), one))
            where = f"{workflow} job '{one_key}'"
            runner = stand_ins.runner(label, where)
            # GitHub checks the environment before it sends the job to any runner.
            one = self.with_environment(job, one, where)
            if one is None:
                result = "failure"
                continue
            if not runner.here:
                outcome = self.elsewhere(workflow, job_id, one_key, job, one, runner)
                said.append(outcome)
                if outcome == "failure":
                    result = "failure"
                continue
            produced_result, produced = Job(
                self, workflow, job_id, one_key, job, one, runner, token
            ).run_steps(data)
            outputs.update(produced)
            if produced_result != "success":
                result = "failure"
        if said and all(outcome == "not run" for outcome in said):
            return {"result": "skipped", "outputs": {}, "not run": True}
        return {"result": result, "outputs": outputs}

    def with_environment(self, job, contexts, where):
        """The contexts of a job with its environment's secrets and variables; None, with GitHub's
        message, where the run's ref may not deploy to it."""
        environment = job.get("environment")
        if isinstance(environment, dict):
            environment = environment.get("name")
        name = expressions.to_string(expressions.resolve(environment or "", contexts))
        if not name:
            return contexts
        pattern = self.environments.get(name)
        if pattern is not None and not stand_ins.glob_match(pattern, self.ref, slashes=True):
            print(f"\n--- {clock()} {where}: {protection_message(self.ref, name)}", flush=True)
            self.failures.append(f"{where}: {protection_message(self.ref, name)}")
            return None
        print(f"\n--- {clock()} {where}: in the environment {name}", flush=True)
        return {
            **contexts,
            "secrets": {**contexts["secrets"], **self.secrets.get(name, {})},
            "vars": {**contexts["vars"], **self.variables.get(name, {})},
        }

    def elsewhere(self, workflow, job_id, key, job, contexts, runner):
        """A job of another runner: not run; where the run has a fixture for it, the fixture lays
        the artifacts that its upload steps name, each a folder, and nothing else."""
        where = f"{workflow} job '{key}'"
        uploads = [
            expressions.to_string(
                expressions.resolve((step.get("with") or {}).get("name", "artifact"), contexts)
            )
            for step in job.get("steps") or []
            if str(step.get("uses", "")).startswith("actions/upload-artifact@")
        ]
        command = self.fixtures.get(job_id)
        if command is None:
            print(f"\n--- {clock()} {where}: runs on {runner.about}, not here: not run", flush=True)
            return "not run"
        if job.get("outputs"):
            raise WorkflowError(f"{where}: a fixture gives no outputs, and the job has some")
        folder = os.path.join(self.state, "fixtures", stand_ins.safe_name(key))
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        print(
            f"\n--- {clock()} {where}: runs on {runner.about}, not here: not run. Its uploads "
            f"({', '.join(uploads) or 'none'}) are a fixture: {' '.join(command)}",
            flush=True,
        )
        began = time.monotonic()
        if subprocess.run([*command, folder]).returncode != 0:
            self.failures.append(f"{where}: its fixture failed: {' '.join(command)}")
            return "failure"
        laid = sorted(os.listdir(folder))
        if laid != sorted(uploads):
            self.failures.append(
                f"{where}: its fixture laid {laid}, and the job uploads {sorted(uploads)}"
            )
            return "failure"
        for name in laid:
            if os.path.exists(os.path.join(self.artifacts, name)):
                raise WorkflowError(f"{where}: the artifact {name} exists already in this run")
            shutil.copytree(os.path.join(folder, name), os.path.join(self.artifacts, name))
        print(f"--- {clock()} {where}: fixture laid, {time.monotonic() - began:.0f} s", flush=True)
        return "success"

    def matrix(self, job, contexts, where):
        strategy = job.get("strategy") or {}
        unknown = set(strategy) - {"matrix", "fail-fast", "max-parallel"}
        if unknown:
            raise WorkflowError(f"{where}: the runner reads no strategy {sorted(unknown)}")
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
        path = CALL.fullmatch(job["uses"]).group(1)
        name = os.path.basename(path)
        where = f"{workflow} job '{key}'"
        if name in self.gates:
            print(
                f"\n--- {clock()} {where}: calls {name}, which is the gate run (bash .ci/run) "
                "that runs this one: not run again",
                flush=True,
            )
            return {"result": "success", "outputs": {}}
        data = self.workflow(path)
        inputs = {
            input_name: expressions.to_string(expressions.resolve(value, contexts))
            for input_name, value in (job.get("with") or {}).items()
        }
        declared = (triggers(data)["workflow_call"] or {}).get("inputs") or {}
        for input_name, definition in declared.items():
            if definition.get("required") and input_name not in inputs:
                raise WorkflowError(f"{where}: {path} needs the input {input_name}")
        for input_name in inputs:
            if input_name not in declared:
                raise WorkflowError(f"{where}: {path} has no input {input_name}")
        secrets = {}
        if job.get("secrets") == "inherit":
            secrets = dict(contexts["secrets"])
        elif isinstance(job.get("secrets"), dict):
            secrets = {
                secret: expressions.to_string(expressions.resolve(value, contexts))
                for secret, value in job["secrets"].items()
            }
        print(f"\n--- {clock()} {where}: calls {path}", flush=True)
        results = self.run_workflow(path, inputs, secrets, key + "/", called=True)
        if results and all(result.get("not run") for result in results.values()):
            print(f"--- {where}: no job of {name} runs on this machine", flush=True)
            return {"result": "skipped", "outputs": {}, "not run": True}
        failed = any(result["result"] == "failure" for result in results.values())
        return {"result": "failure" if failed else "success", "outputs": {}}

    def rerun(self, path, job_id):
        """Runs one job again, as GitHub re-runs it: with the needs' results of the run before."""
        name = os.path.basename(path)
        data = self.workflow(path)
        jobs = data.get("jobs") or {}
        if job_id not in jobs:
            raise WorkflowError(f"{name} has no job '{job_id}'")
        with open(os.path.join(self.state, "run.json"), encoding="utf-8") as file:
            self.results = json.load(file)
        base = self.base_contexts(jobs[job_id], self.results)
        self.results[job_id] = self.run_job(name, data, job_id, job_id, base, attempt="2")
        return self.results[job_id]
