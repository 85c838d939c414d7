"""What the workflow runner has in place of what GitHub itself provides, each keeping what the
documentation and the source of the thing it stands for promise, read at the commit that the
workflows pin:

    runners     ubuntu-*: this machine (Debian 12); windows-* and macos-*: another machine,
                whose jobs the runner does not run
    containers  debian:12, and the digest that the docker stand-in gives it: this machine, once
                it is checked to be Debian 12; the checkout then belongs to the runner's user
                (1001), as a container job's workspace does
    actions     checkout, upload-artifact, download-artifact, attest, attest-build-provenance:
                ACTIONS, each at the commit it was read from
    commands    gh (the releases of the run, drafts included, behind the job's token and its
                permissions), docker (pull and the digest of debian:12): COMMANDS

What each prints says that it is a stand-in. An action, a command's subcommand, a runner or a
container that is not here stops the run with a message that names it.
"""

import base64
import fnmatch
import glob
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys

STATE_VARIABLE = "KAPITAEN_STAND_IN_STATE"
# The faults that a stand-in injects once, where the run's state holds faults/<name>.
FAULTS = ("kill-publish",)
HERE = os.path.dirname(os.path.abspath(__file__))


class StepFailed(Exception):
    """A step that failed as it would on GitHub: the message says why."""


class Unknown(Exception):
    """Something that has no stand-in: the message names it."""


def safe_name(text):
    return re.sub(r"[^A-Za-z0-9._-]+", "-", text).strip("-")


def execute(arguments, env, cwd, timeout, where):
    """Runs a command with its output shown, ended with its process group after timeout."""
    try:
        process = subprocess.Popen(arguments, env=env, cwd=cwd, start_new_session=True)
    except OSError as error:
        raise StepFailed(f"cannot start {arguments[0]}: {error}") from error
    try:
        return process.wait(timeout=max(timeout, 1))
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        raise StepFailed(f"timed out after {timeout / 60:.0f} minutes") from None


# Patterns ------------------------------------------------------------------------------------


def braces(pattern):
    """The patterns that minimatch makes of one with {a,b} alternatives."""
    match = re.search(r"\{([^{}]*,[^{}]*)\}", pattern)
    if not match:
        return [pattern]
    head, tail = pattern[: match.start()], pattern[match.end() :]
    return [
        expanded for part in match.group(1).split(",") for expanded in braces(head + part + tail)
    ]


def glob_match(pattern, name, slashes=False):
    """minimatch's match with its default options: braces, and * and ? matching neither a slash
    nor a leading dot; with slashes, as the workflow syntax's filter patterns, ** crossing
    folders."""
    for one in braces(pattern):
        expression = ""
        at = 0
        while at < len(one):
            if one.startswith("**", at):
                expression += ".*" if slashes else "[^/]*"
                at += 2
            elif one[at] == "*":
                expression += "[^/]*"
                at += 1
            elif one[at] == "?":
                expression += "[^/]"
                at += 1
            elif one[at] == "[":
                end = one.find("]", at + 1)
                if end < 0:
                    expression += re.escape(one[at])
                    at += 1
                else:
                    expression += fnmatch.translate(one[at : end + 1])[4:-3]
                    at = end + 1
            else:
                expression += re.escape(one[at])
                at += 1
        if name.startswith(".") and not one.startswith("."):
            continue
        if re.fullmatch(expression, name):
            return True
    return False


def find_files(patterns, base, hidden):
    """The files that @actions/glob finds for newline-separated patterns below base, with the
    folders they were searched from: a folder stands for everything below it; a line that
    begins with ! takes files out."""
    lines = [
        line.strip() for line in patterns.splitlines() if line.strip() and not line.startswith("#")
    ]
    files, roots = [], []
    for line in lines:
        negate = line.startswith("!")
        pattern = os.path.join(base, line.lstrip("!"))
        wildcard = re.search(r"[*?\[{]", pattern)
        root = pattern[: wildcard.start()] if wildcard else pattern
        root = os.path.normpath(root if not wildcard else os.path.dirname(root + "x"))
        matched = []
        for found in sorted(glob.glob(pattern, recursive=True)) if wildcard else [pattern]:
            if os.path.isdir(found):
                for folder, subfolders, names in os.walk(found):
                    if not hidden:
                        subfolders[:] = [s for s in subfolders if not s.startswith(".")]
                    matched += [
                        os.path.join(folder, n)
                        for n in sorted(names)
                        if hidden or not n.startswith(".")
                    ]
            elif os.path.isfile(found) and (hidden or not os.path.basename(found).startswith(".")):
                matched.append(found)
        if negate:
            files = [f for f in files if f not in matched]
        else:
            files += [f for f in matched if f not in files]
            roots.append(root)
    return [os.path.normpath(f) for f in files], roots


def common_folder(roots):
    parts = [os.path.normpath(root).split(os.sep) for root in roots]
    common = []
    for items in zip(*parts):
        if len(set(items)) != 1:
            break
        common.append(items[0])
    return os.sep.join(common) or os.sep


# Runners and containers ----------------------------------------------------------------------


class Runner:
    def __init__(self, name, system, here, about):
        self.name = name
        self.os = system
        self.here = here
        self.about = about


def runner(label, where):
    """A runner label: this machine for Ubuntu's, another machine for Windows' and macOS'."""
    if re.fullmatch(r"ubuntu-(latest|2[0-9]\.04)", label):
        return Runner(label, "Linux", True, f"{label}, stood in by this machine (Debian 12)")
    for pattern, system in (
        (r"windows-(latest|20[0-9][0-9]|11-arm)", "Windows"),
        (r"macos-(latest|[0-9]+(-intel|-large|-xlarge)?)", "macOS"),
    ):
        if re.fullmatch(pattern, label):
            return Runner(label, system, False, f"{label}, a {system} runner")
    raise Unknown(f"{where}: no stand-in for the runner '{label}'")


def machine_release():
    fields = {}
    with open("/etc/os-release", encoding="utf-8") as file:
        for line in file:
            if "=" in line:
                name, value = line.rstrip("\n").split("=", 1)
                fields[name] = value.strip('"')
    return fields


def image_digest():
    """The stand-in digest of debian:12: that of this machine's /etc/os-release."""
    with open("/etc/os-release", "rb") as file:
        return "debian@sha256:" + hashlib.sha256(file.read()).hexdigest()


def container(image, where):
    if image not in ("debian:12", image_digest()):
        raise Unknown(f"{where}: no stand-in for the container image '{image}'")
    fields = machine_release()
    if fields.get("ID") != "debian" or fields.get("VERSION_ID") != "12":
        raise Unknown(
            f"{where}: the container debian:12 is stood in by this machine, which is "
            f"{fields.get('PRETTY_NAME', 'not Debian 12')}"
        )
    return image


def mount_shuffled(backing, view):
    """With disorderfs's own attribute cache, as reprotest mounts it: a tar that sees a folder
    just written change as it reads it packs it again (cmake/package/normalise.cmake)."""
    subprocess.run(
        ["disorderfs", "--shuffle-dirents=yes", "--multi-user=yes", backing, view],
        check=True,
        stdout=subprocess.DEVNULL,
    )


def unmount(view):
    """Detaches the view even while something still has it open, as a stopped job's process may:
    a view left mounted keeps its folder busy for whatever cleans it next."""
    subprocess.run(["fusermount", "-u", "-z", view], check=False)


# Commands ------------------------------------------------------------------------------------


def shim(folder, name):
    """The command name in folder, which runs the stand-in command of that name."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as file:
        file.write(f'#!/bin/sh\nexec python3 "{HERE}" command {name} "$@"\n')
    os.chmod(path, 0o755)


def prepare_job(job):
    """The stand-in commands on the job's PATH."""
    for name in COMMANDS:
        shim(job.bin, name)


def state_folder(*parts):
    state = os.environ.get(STATE_VARIABLE)
    if not state:
        raise Unknown(f"a stand-in command ran without {STATE_VARIABLE}")
    return os.path.join(state, *parts)


def fail(message, status=1):
    print(message, file=sys.stderr)
    sys.exit(status)


def token_permissions():
    """The permissions of the job whose token gh was given, as the runner wrote them."""
    token = os.environ.get("GH_TOKEN") or os.environ.get("GITHUB_TOKEN")
    if not token:
        fail(
            "gh: To use GitHub CLI in a GitHub Actions workflow, set the GH_TOKEN environment "
            "variable.",
            4,
        )
    path = state_folder("tokens", safe_name(token))
    if not os.path.isfile(path):
        fail("gh: HTTP 401: Bad credentials", 1)
    with open(path, encoding="utf-8") as file:
        return json.load(file)


def command_gh(arguments):
    """gh release view, create, upload, edit --draft=false and download, on the releases of this
    run, as cli/cli does them: create with files makes a draft, uploads, then publishes it (and
    a job killed in between leaves the draft); view finds a draft too; writing needs the token's
    contents: write."""
    with open(state_folder("gh-calls"), "a", encoding="utf-8") as log:
        log.write("gh " + " ".join(arguments) + "\n")
    permissions = token_permissions()
    repository = os.environ.get("GH_REPO")
    with open(state_folder("repository"), encoding="utf-8") as file:
        expected = file.read().strip()
    if repository != expected:
        fail(f"gh: GH_REPO is '{repository}', not this run's repository {expected}")
    if len(arguments) < 3 or arguments[0] != "release":
        fail(f"the stand-in gh knows no 'gh {' '.join(arguments[:2])}'", 2)
    action, tag, rest = arguments[1], arguments[2], arguments[3:]
    if action in ("create", "upload", "edit") and permissions.get("contents") != "write":
        fail("HTTP 403: Resource not accessible by integration (the token lacks contents: write)")
    release = state_folder("releases", tag)
    draft = release + ".draft"
    if action == "view":
        if not os.path.isdir(release):
            fail("release not found")
        return
    options, files = {}, []
    flags = {"--clobber", "--draft=false"}
    valued = {"--title", "--notes-file", "--notes", "--pattern", "--dir"}
    at = 0
    while at < len(rest):
        if rest[at] in flags:
            options[rest[at]] = True
        elif rest[at] in valued and at + 1 < len(rest):
            options.setdefault(rest[at], []).append(rest[at + 1])
            at += 1
        elif rest[at].startswith("-"):
            fail(f"the stand-in gh knows no option {rest[at]} of gh release {action}", 2)
        else:
            files.append(rest[at])
        at += 1
    if action == "create":
        if os.path.isdir(release) and not os.path.exists(draft):
            fail(f"a release with the same tag name already exists: {tag}")
        os.makedirs(release, exist_ok=True)
        open(draft, "w").close()
        for name in options.get("--notes-file", []):
            shutil.copy(name, state_folder("releases", f"{tag}.notes"))
    elif action == "upload":
        if not os.path.isdir(release):
            fail("release not found")
    elif action == "edit":
        if not os.path.isdir(release):
            fail("release not found")
        if files or set(options) != {"--draft=false"}:
            fail(
                "the stand-in gh edits a release's draft state alone: gh release edit TAG "
                "--draft=false",
                2,
            )
        if os.path.exists(draft):
            os.remove(draft)
        return
    elif action == "download":
        if not os.path.isdir(release):
            fail("release not found")
        into = (options.get("--dir") or ["."])[0]
        os.makedirs(into, exist_ok=True)
        wanted = options.get("--pattern", ["*"])
        taken = [
            n for n in sorted(os.listdir(release)) if any(fnmatch.fnmatch(n, p) for p in wanted)
        ]
        if not taken:
            fail("no assets match the file pattern")
        for name in taken:
            shutil.copy(os.path.join(release, name), into)
        return
    else:
        fail(f"the stand-in gh knows no 'gh release {action}'", 2)
    for number, name in enumerate(files):
        if not os.path.isfile(name):
            fail(f"{name}: no such file")
        target = os.path.join(release, os.path.basename(name))
        if os.path.exists(target) and "--clobber" not in options:
            fail(f"asset under the same name already exists: [{os.path.basename(name)}]")
        shutil.copy(name, target)
        killed = state_folder("faults", "kill-publish")
        if action == "create" and number == 0 and os.path.exists(killed):
            # The job cancelled or its runner lost, as a fault the rehearsal injects once.
            os.remove(killed)
            os.killpg(os.getpgid(0), signal.SIGKILL)
    if action == "create":
        os.remove(draft)


def command_docker(arguments):
    """docker pull of debian:12, and its digest, as docker image inspect gives it."""
    if arguments[:1] == ["pull"]:
        images = [a for a in arguments[1:] if not a.startswith("-")]
        if images != ["debian:12"] or set(a for a in arguments[1:] if a.startswith("-")) - {
            "--quiet",
            "-q",
        }:
            fail(f"the stand-in docker knows no 'docker {' '.join(arguments)}'", 2)
        print("docker.io/library/debian:12")
        return
    if arguments == ["image", "inspect", "--format", "{{index .RepoDigests 0}}", "debian:12"]:
        print(image_digest())
        return
    fail(f"the stand-in docker knows no 'docker {' '.join(arguments)}'", 2)


COMMANDS = {"gh": command_gh, "docker": command_docker}


def command(name, arguments):
    if name not in COMMANDS:
        fail(f"no stand-in command {name}", 2)
    COMMANDS[name](arguments)


# Actions -------------------------------------------------------------------------------------


class Action:
    """An action at the commit that its stand-in was written from, with the inputs it reads."""

    def __init__(self, name, commit, tag, inputs, function):
        self.name = name
        self.commit = commit
        self.tag = tag
        self.inputs = inputs
        self.function = function

    def run(self, job, inputs, env, timeout):
        unknown = set(inputs) - set(self.inputs)
        if unknown:
            raise Unknown(
                f"{job.label}: the stand-in of {self.name} reads no input {sorted(unknown)}"
            )
        return self.function(job, {**self.inputs, **inputs}, env) or {}


def checkout(job, inputs, env):
    """A clean clone of the commit, with no credentials (a local clone has none), one commit
    deep as fetch-depth 1 gives it."""
    target = os.path.join(job.workspace, inputs["path"])
    if os.path.exists(target) and os.listdir(target):
        raise StepFailed(f"{target} is not empty")
    os.makedirs(target, exist_ok=True)
    depth = [] if inputs["fetch-depth"] == "0" else [f"--depth={inputs['fetch-depth']}"]
    git = ["git", "-c", "safe.directory=*", "-C", target]
    for arguments in (
        ["init", "--quiet"],
        ["fetch", "--quiet", *depth, f"file://{job.run.root}", job.run.sha],
        ["checkout", "--quiet", "--detach", "FETCH_HEAD"],
    ):
        subprocess.run(git + arguments, check=True, env={**env, "GIT_CONFIG_GLOBAL": "/dev/null"})
    if job.container and os.geteuid() == 0:
        # A container job's workspace is the runner's folder, made by its user on the host.
        os.chown(job.workspace, 1001, 1001)
        if target != job.workspace:
            os.chown(target, 1001, 1001)


def upload_artifact(job, inputs, env):
    name = inputs["name"]
    if "/" in name or "\\" in name or not name:
        raise StepFailed(f"the artifact name '{name}' is not valid")
    hidden = inputs["include-hidden-files"] == "true"
    files, roots = find_files(inputs["path"], job.workspace, hidden)
    if not files:
        message = (
            f"No files were found with the provided path: {inputs['path']}. "
            "No artifacts will be uploaded."
        )
        if inputs["if-no-files-found"] == "error":
            raise StepFailed(message)
        if inputs["if-no-files-found"] not in ("warn", "ignore"):
            raise StepFailed(
                f"if-no-files-found: '{inputs['if-no-files-found']}' is not warn, error or ignore"
            )
        print(f"(stand-in of upload-artifact) {message}", flush=True)
        return {}
    if len(roots) > 1:
        root = common_folder(roots)
    elif len(files) == 1 and os.path.normpath(roots[0]) == files[0]:
        root = os.path.dirname(files[0])
    else:
        root = roots[0]
    folder = os.path.join(job.run.artifacts, name)
    if os.path.exists(folder):
        if inputs["overwrite"] != "true":
            raise StepFailed(
                f"Failed to CreateArtifact: an artifact with the name {name} exists already in "
                "this run"
            )
        shutil.rmtree(folder)
    for path in files:
        relative = os.path.relpath(path, root)
        os.makedirs(os.path.dirname(os.path.join(folder, relative)), exist_ok=True)
        shutil.copy(path, os.path.join(folder, relative))
    print(
        f"(stand-in of upload-artifact) {name}: {len(files)} files from "
        + os.path.relpath(root, job.workspace)
    )
    return {"artifact-id": str(len(os.listdir(os.path.dirname(folder)))), "artifact-digest": ""}


def download_artifact(job, inputs, env):
    for unsupported in ("artifact-ids", "github-token", "run-id"):
        if inputs[unsupported]:
            raise Unknown(f"{job.label}: the stand-in of download-artifact takes no {unsupported}")
    store = job.run.artifacts
    every = sorted(os.listdir(store))
    path = os.path.join(job.workspace, os.path.expanduser(inputs["path"]) or "")
    name, pattern = inputs["name"], inputs["pattern"]
    if name:
        if name not in every:
            raise StepFailed(f"Unable to download artifact(s): Artifact '{name}' not found")
        chosen = [name]
    elif pattern:
        chosen = [a for a in every if glob_match(pattern, a)]
    else:
        print("(stand-in of download-artifact) no name or pattern: every artifact of the run")
        chosen = every
    merge = inputs["merge-multiple"] == "true"
    for artifact in chosen:
        into = path if name or merge or len(chosen) == 1 else os.path.join(path, artifact)
        shutil.copytree(os.path.join(store, artifact), into, dirs_exist_ok=True)
    print(f"(stand-in of download-artifact) {len(chosen)}: {', '.join(chosen)}")
    return {"download-path": path}


def attest(job, inputs, env):
    """Checks what actions/attest checks before it signs (the permissions, the subjects, the
    SBOM) and writes the bundle, one line of JSON, with an in-toto statement of the subjects'
    SHA-256s in place of Sigstore's signature."""
    permissions = getattr(job, "permissions", {})
    if permissions.get("id-token") != "write":
        raise StepFailed(
            'missing "id-token" permission. Please add "permissions: id-token: write" to your '
            "workflow."
        )
    if permissions.get("attestations") != "write":
        raise StepFailed("the job may not write attestations (permissions: attestations: write)")
    if not inputs["subject-path"]:
        raise Unknown(
            f"{job.label}: the stand-in of attest takes its subjects from subject-path alone"
        )
    lines = [p.strip() for p in re.split(r"[\n,]", inputs["subject-path"]) if p.strip()]
    subjects = []
    for line in lines:
        for path in sorted(glob.glob(os.path.join(job.workspace, line))):
            if os.path.isfile(path):
                with open(path, "rb") as file:
                    digest = hashlib.sha256(file.read()).hexdigest()
                subjects.append({"name": os.path.basename(path), "digest": {"sha256": digest}})
    if not subjects:
        raise StepFailed(f"Could not find subject at path {inputs['subject-path']}")
    predicate = "https://slsa.dev/provenance/v1"
    if inputs.get("sbom-path"):
        sbom = os.path.join(job.workspace, inputs["sbom-path"])
        if not os.path.isfile(sbom):
            raise StepFailed(f"SBOM file not found: {inputs['sbom-path']}")
        with open(sbom, encoding="utf-8") as file:
            document = json.load(file)
        if "spdxVersion" in document:
            predicate = "https://spdx.dev/Document/v2.3"
        elif document.get("bomFormat") == "CycloneDX":
            predicate = "https://cyclonedx.org/bom"
        else:
            raise StepFailed("Unsupported SBOM format")
    statement = {
        "_type": "https://in-toto.io/Statement/v1",
        "subject": subjects,
        "predicateType": predicate,
        "predicate": {"stand-in": "no signature: this bundle was written by the workflow runner"},
    }
    bundle = {
        "mediaType": "application/vnd.dev.sigstore.bundle.v0.3+json",
        "dsseEnvelope": {
            "payloadType": "application/vnd.in-toto+json",
            "payload": base64.b64encode(json.dumps(statement).encode()).decode(),
            "signatures": [],
        },
    }
    folder = os.path.join(job.temp, f"attestation-{len(os.listdir(job.temp))}")
    os.makedirs(folder)
    path = os.path.join(folder, "attestation.json")
    with open(path, "a", encoding="utf-8") as file:
        file.write(json.dumps(bundle) + "\n")
    print(
        f"(stand-in of the attest actions) an unsigned bundle of {len(subjects)} subjects "
        f"({predicate}), not an attestation"
    )
    return {
        "bundle-path": path,
        "attestation-id": "1",
        "attestation-url": "https://github.com/attestations/1",
    }


ACTIONS = {
    "actions/checkout": Action(
        "actions/checkout",
        "3d3c42e5aac5ba805825da76410c181273ba90b1",
        "v7.0.1",
        {"persist-credentials": "true", "fetch-depth": "1", "path": ""},
        checkout,
    ),
    "actions/upload-artifact": Action(
        "actions/upload-artifact",
        "bbbca2ddaa5d8feaa63e36b76fdaad77386f024f",
        "v7.0.0",
        {
            "name": "artifact",
            "path": "",
            "if-no-files-found": "warn",
            "retention-days": "",
            "compression-level": "6",
            "overwrite": "false",
            "include-hidden-files": "false",
        },
        upload_artifact,
    ),
    "actions/download-artifact": Action(
        "actions/download-artifact",
        "3e5f45b2cfb9172054b4087a40e8e0b5a5461e7c",
        "v8.0.1",
        {
            "name": "",
            "pattern": "",
            "path": "",
            "merge-multiple": "false",
            "artifact-ids": "",
            "github-token": "",
            "run-id": "",
        },
        download_artifact,
    ),
    "actions/attest": Action(
        "actions/attest",
        "59d89421af93a897026c735860bf21b6eb4f7b26",
        "v4.1.0",
        {"subject-path": "", "sbom-path": ""},
        attest,
    ),
    "actions/attest-build-provenance": Action(
        "actions/attest-build-provenance",
        "a2bbfa25375fe432b6a289bc6b6cd05ecd0c4c32",
        "v4.1.0",
        {"subject-path": ""},
        attest,
    ),
}


def action(uses, where):
    name, _, commit = uses.partition("@")
    known = ACTIONS.get(name)
    if known is None:
        raise Unknown(f"{where}: no stand-in for the action {name}")
    if commit != known.commit:
        raise Unknown(
            f"{where}: the stand-in of {name} was written from {known.tag} ({known.commit}), and "
            f"the workflow takes {commit}: read the action at that commit, and update "
            ".ci/workflow/stand_ins.py"
        )
    return known
