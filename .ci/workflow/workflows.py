"""What the runner reads of a workflow file: its YAML, its triggers, the order of its jobs, where
each job runs, and the check, before any job starts, that every key, action and expression is
one that the runner knows.

    parse(text, where), load(path)   a workflow, with its key on named on
    triggered(data, event, ref)      whether a push or pull request of ref starts it
    order(jobs, where)               the jobs, each after its needs
    runs_here(job)                   whether a job's runs-on is this machine (None: an expression)
    check(data, name)                stops on what the runner does not know
"""

import re

import expressions
import stand_ins

try:
    import yaml
except ImportError:  # pragma: no cover
    raise SystemExit("the workflow runner needs PyYAML (Debian: python3-yaml)")

# Keys of a workflow, a job and a step that this runner reads; any other stops it.
WORKFLOW_KEYS = {"name", "on", "permissions", "env", "defaults", "concurrency", "jobs"}
JOB_KEYS = {
    "concurrency",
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
CALL = re.compile(r"\./(\.github/workflows/[A-Za-z0-9_.-]+\.ya?ml)")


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


def as_list(value):
    if value is None:
        return []
    return [value] if isinstance(value, str) else list(value)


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
        raise WorkflowError(f"the runner reads no {event} filters {sorted(unknown)}")
    if event != "push" or not filters:
        return True
    kind = "tags" if ref.startswith("refs/tags/") else "branches"
    patterns = filters.get(kind)
    return patterns is not None and matches_any(re.sub(r"^refs/(heads|tags)/", "", ref), patterns)


def step_name(step):
    """What a step is called: its name, or else its action without the commit, or the first line
    of what it runs."""
    if step.get("name"):
        return str(step["name"])
    if step.get("uses"):
        return str(step["uses"]).split("@")[0]
    return str(step.get("run") or "").split("\n")[0]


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


def runs_here(job):
    """True for a job whose runs-on is this machine's, False for another runner's, None where
    runs-on is an expression, known only once the job's matrix is."""
    label = str(job.get("runs-on", ""))
    if "${{" in label:
        return None
    return stand_ins.runner(label, "runs-on").here


def check(data, name):
    """Before any job runs: every key of the workflow, its jobs and steps, every action of a job
    that runs here, and every expression, is one that this runner knows, so that none stops it
    half way. Gives the paths of the workflows that its jobs call."""
    unknown = set(data) - WORKFLOW_KEYS
    if unknown:
        raise WorkflowError(f"{name}: the runner reads no {sorted(unknown)}")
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

    gather({key: value for key, value in data.items() if key != "jobs"})
    calls = []
    for job_id, job in (data.get("jobs") or {}).items():
        where = f"{name} job '{job_id}'"
        unknown = set(job) - JOB_KEYS
        if unknown:
            raise WorkflowError(f"{where}: the runner reads no {sorted(unknown)}")
        if isinstance(job.get("if"), str):
            texts.append(job["if"])
        gather({key: value for key, value in job.items() if key != "steps"})
        if "uses" in job:
            match = CALL.fullmatch(str(job["uses"]))
            if not match:
                raise WorkflowError(f"{where}: the runner calls no '{job['uses']}'")
            calls.append(match.group(1))
            continue
        here = runs_here(job)
        for step in job.get("steps") or []:
            step_where = f"{where}, step '{step_name(step)}'"
            unknown = set(step) - STEP_KEYS
            if unknown:
                raise WorkflowError(f"{step_where}: the runner reads no {sorted(unknown)}")
            if "uses" in step and here is not False:
                stand_ins.action(step["uses"], step_where)
            if isinstance(step.get("if"), str):
                texts.append(step["if"])
            gather(step)
    for text in texts:
        expressions.Parser(expressions.strip_markers(text)).check()
    return calls


def lint(paths):
    """The downloads of artifacts that name neither an artifact nor a pattern, one line each:
    one with neither takes every artifact of the run, those of the workflows that it calls too."""
    found = []
    for path in paths:
        for job_id, job in (load(path).get("jobs") or {}).items():
            for step in job.get("steps") or []:
                given = step.get("with") or {}
                if str(step.get("uses", "")).startswith("actions/download-artifact@") and not (
                    given.get("name") or given.get("pattern")
                ):
                    found.append(
                        f"{path}: job {job_id}, step '{step_name(step)}': a download of every "
                        "artifact of the run"
                    )
    return found
