"""Every stand-in of the workflow runner, in one place: what this machine has in place of what
only GitHub has. Each keeps what the documentation and the source of the thing it stands for
promise, read at the commit that the workflows pin:

    runners     ubuntu-*: this machine (Debian 12); windows-*: this machine, where bash steps
                run as written and the commands and steps that need Windows are stood in
    containers  debian:12, and the digest that the docker stand-in gives it: this machine, once
                it is checked to be Debian 12; the checkout then belongs to the runner's user
                (1001), as a container job's workspace does
    actions     checkout, upload-artifact, download-artifact, attest, attest-build-provenance,
                setup-msys2: ACTIONS, each at the commit it was read from
    commands    gh (the releases of the run), docker (pull and the digest of debian:12);
                on Windows runners cygpath, winget, scoop and MSYS2's shell with pacman: COMMANDS
    steps       the steps that run PowerShell or Visual Studio: STEPS
    workflows   ci.yml, when called: the gate run that runs this one (CALLED)

An action, a command's subcommand, a step, a runner or a container that is not here stops the
run with a message that names it.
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
import zipfile

STATE_VARIABLE = "KAPITAEN_STAND_IN_STATE"
TOKEN = "stand-in-token"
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
    def __init__(self, name, system, default_shell, about):
        self.name = name
        self.os = system
        self.default_shell = default_shell
        self.about = about


def runner(label, where):
    if re.fullmatch(r"ubuntu-(latest|2[0-9]\.04)", label):
        return Runner(
            label, "Linux", "bash -e {0}", f"{label}, stood in by this machine (Debian 12)"
        )
    if re.fullmatch(r"windows-(latest|20[0-9][0-9])", label):
        return Runner(
            label,
            "Windows",
            "pwsh",
            f"{label}, stood in by this machine: its bash steps run here as written, and what "
            "needs Windows is stood in",
        )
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
    subprocess.run(
        [
            "disorderfs",
            "--shuffle-dirents=yes",
            "--multi-user=yes",
            "-o",
            "attr_timeout=0",
            backing,
            view,
        ],
        check=True,
        stdout=subprocess.DEVNULL,
    )


def unmount(view):
    subprocess.run(["fusermount", "-u", view], check=False)


# Commands ------------------------------------------------------------------------------------


def shim(folder, name):
    """The command name in folder, which runs the stand-in command of that name."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as file:
        file.write(f'#!/bin/sh\nexec python3 "{HERE}" command {name} "$@"\n')
    os.chmod(path, 0o755)


def prepare_job(job):
    """The stand-in commands of the job's runner, on its PATH, and its folders."""
    for name in ("gh", "docker"):
        shim(job.bin, name)
    if job.runner.os == "Windows":
        for name in ("cygpath", "winget"):
            shim(job.bin, name)
        job.env.setdefault("LOCALAPPDATA", os.path.join(job.home, "AppData", "Local"))
        job.env.setdefault("USERPROFILE", job.home)
        os.makedirs(job.env["LOCALAPPDATA"], exist_ok=True)


def state_folder(*parts):
    state = os.environ.get(STATE_VARIABLE)
    if not state:
        raise Unknown(f"a stand-in command ran without {STATE_VARIABLE}")
    return os.path.join(state, *parts)


def fail(message, status=1):
    print(message, file=sys.stderr)
    sys.exit(status)


def command_gh(arguments):
    """gh release view, create, upload and download, on the releases of this run."""
    with open(state_folder("gh-calls"), "a", encoding="utf-8") as log:
        log.write("gh " + " ".join(arguments) + "\n")
    if not (os.environ.get("GH_TOKEN") or os.environ.get("GITHUB_TOKEN")):
        fail(
            "gh: To use GitHub CLI in a GitHub Actions workflow, set the GH_TOKEN environment "
            "variable.",
            4,
        )
    repository = os.environ.get("GH_REPO")
    with open(state_folder("repository"), encoding="utf-8") as file:
        expected = file.read().strip()
    if repository != expected:
        fail(f"gh: GH_REPO is '{repository}', not this run's repository {expected}")
    if len(arguments) < 3 or arguments[0] != "release":
        fail(f"the stand-in gh knows no 'gh {' '.join(arguments[:2])}'", 2)
    action, tag, rest = arguments[1], arguments[2], arguments[3:]
    release = state_folder("releases", tag)
    if action == "view":
        if not os.path.isdir(release):
            fail("release not found")
        return
    options, files = {}, []
    flags = {"--clobber", "--verify-tag"}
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
        if os.path.isdir(release):
            fail("a release with the same tag name already exists")
        os.makedirs(release)
        for name in options.get("--notes-file", []):
            shutil.copy(name, state_folder("releases", f"{tag}.notes"))
    elif action == "upload":
        if not os.path.isdir(release):
            fail("release not found")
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
    for name in files:
        if not os.path.isfile(name):
            fail(f"{name}: no such file")
        target = os.path.join(release, os.path.basename(name))
        if os.path.exists(target) and "--clobber" not in options:
            fail(f"asset under the same name already exists: [{os.path.basename(name)}]")
        shutil.copy(name, target)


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


def command_cygpath(arguments):
    """cygpath --windows: this machine's paths are those that the stand-in Windows uses."""
    if len(arguments) != 2 or arguments[0] not in ("--windows", "-w"):
        fail(f"the stand-in cygpath knows no 'cygpath {' '.join(arguments)}'", 2)
    print(arguments[1])


def release_asset(url):
    """A file of this run's releases, by its download address."""
    with open(state_folder("repository"), encoding="utf-8") as file:
        repository = file.read().strip()
    match = re.fullmatch(
        rf"https://github\.com/{re.escape(repository)}/releases/download/([^/]+)/([^/]+)", url
    )
    if not match:
        fail(f"{url} is no download of a release of {repository}")
    path = state_folder("releases", match.group(1), match.group(2))
    if not os.path.isfile(path):
        fail(f"{url}: 404 Not Found")
    return path


def checked_download(url, sha256):
    path = release_asset(url)
    with open(path, "rb") as file:
        actual = hashlib.sha256(file.read()).hexdigest()
    if actual.lower() != sha256.lower():
        fail(f"Installer hash does not match: expected {sha256}, got {actual}")
    return path


def wine_command(folder, name, program):
    """A command that runs a Windows program under Wine, in the Wine prefix of the tests, which
    the jobs of a run share (tests/harness.cmake puts it in the user's cache)."""
    os.makedirs(folder, exist_ok=True)
    prefix = os.path.join(os.environ["XDG_CACHE_HOME"], "kapitaen", "wine")
    os.makedirs(os.path.dirname(prefix), exist_ok=True)  # Wine makes the prefix, not its folder
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as file:
        file.write(
            "#!/bin/sh\n"
            f'WINEPREFIX="{prefix}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" '
            f'exec wine "{program}" "$@"\n'
        )
    os.chmod(path, 0o755)


def read_yaml(path):
    import yaml

    with open(path, encoding="utf-8") as file:
        return yaml.safe_load(file)


def command_winget(arguments):
    """winget settings --enable LocalManifestFiles, and winget install --manifest, of a portable
    program in a ZIP, with a command alias in WinGet\\Links."""
    local = os.environ.get("LOCALAPPDATA")
    settings = os.path.join(local, "winget-local-manifests")
    if arguments == ["settings", "--enable", "LocalManifestFiles"]:
        open(settings, "w").close()
        return
    if arguments[:2] != ["install", "--manifest"] or len(arguments) < 3:
        fail(f"the stand-in winget knows no 'winget {' '.join(arguments)}'", 2)
    if not os.path.exists(settings):
        fail(
            "This feature needs to be enabled by administrators. To enable it, run "
            "'winget settings --enable LocalManifestFiles' as administrator."
        )
    extra = set(arguments[3:]) - {
        "--accept-package-agreements",
        "--accept-source-agreements",
        "--disable-interactivity",
    }
    if extra:
        fail(f"the stand-in winget knows no option {sorted(extra)}", 2)
    folder = arguments[2]
    installers = glob.glob(os.path.join(folder, "*.installer.yaml"))
    if len(installers) != 1:
        fail(f"{folder}: no one installer manifest")
    manifest = read_yaml(installers[0])
    if manifest.get("InstallerType") != "zip" or manifest.get("NestedInstallerType") != "portable":
        fail("the stand-in winget installs only a portable program in a ZIP")
    installer = manifest["Installers"][0]
    zip_path = checked_download(installer["InstallerUrl"], installer["InstallerSha256"])
    target = os.path.join(local, "Microsoft", "WinGet", "Packages", manifest["PackageIdentifier"])
    shutil.rmtree(target, ignore_errors=True)
    with zipfile.ZipFile(zip_path) as archive:
        archive.extractall(target)
    for nested in manifest["NestedInstallerFiles"]:
        program = os.path.join(target, *nested["RelativeFilePath"].split("\\"))
        if not os.path.isfile(program):
            fail(f"the ZIP has no {nested['RelativeFilePath']}")
        wine_command(
            os.path.join(local, "Microsoft", "WinGet", "Links"),
            nested["PortableCommandAlias"],
            program,
        )
    print(f"Successfully installed {manifest['PackageIdentifier']}")


def command_scoop(arguments):
    """scoop install of a local manifest: its url, hash, extract_dir and bin, with a shim."""
    if len(arguments) != 2 or arguments[0] != "install":
        fail(f"the stand-in scoop knows no 'scoop {' '.join(arguments)}'", 2)
    with open(arguments[1], encoding="utf-8") as file:
        manifest = json.load(file)
    zip_path = checked_download(manifest["url"], manifest["hash"])
    home = os.path.join(os.environ["USERPROFILE"], "scoop")
    name = os.path.splitext(os.path.basename(arguments[1]))[0]
    target = os.path.join(home, "apps", name, manifest["version"])
    shutil.rmtree(target, ignore_errors=True)
    with zipfile.ZipFile(zip_path) as archive:
        archive.extractall(target + ".unpacked")
    extracted = os.path.join(target + ".unpacked", manifest.get("extract_dir", ""))
    if not os.path.isdir(extracted):
        fail(f"extract_dir {manifest.get('extract_dir')} is not in the ZIP")
    os.rename(extracted, target)
    program = os.path.join(target, manifest["bin"])
    if not os.path.isfile(program):
        fail(f"bin {manifest['bin']} is not in the ZIP")
    wine_command(os.path.join(home, "shims"), os.path.splitext(manifest["bin"])[0], program)
    print(f"'{name}' ({manifest['version']}) was installed successfully!")


def osslsigncode_version():
    """The upstream version of this machine's osslsigncode, as its first line gives it."""
    said = subprocess.run(["osslsigncode", "--version"], capture_output=True, text=True).stdout
    match = re.match(r"osslsigncode (\S+?),?\s", said)
    return match.group(1) if match else None


def command_pacman(arguments):
    """pacman -U of MSYS2's osslsigncode package, which stands for this machine's, of the same
    upstream version."""
    if len(arguments) != 3 or arguments[0] != "-U" or arguments[1] != "--noconfirm":
        fail(f"the stand-in pacman knows no 'pacman {' '.join(arguments)}'", 2)
    match = re.fullmatch(
        r"https://repo\.msys2\.org/mingw/ucrt64/mingw-w64-ucrt-x86_64-osslsigncode-"
        r"([0-9][0-9.]*)-[0-9]+-any\.pkg\.tar\.zst",
        arguments[2],
    )
    if not match:
        fail(f"the stand-in pacman installs MSYS2's UCRT64 osslsigncode alone, not {arguments[2]}")
    here = osslsigncode_version()
    if match.group(1) != here:
        fail(f"MSYS2's osslsigncode {match.group(1)} is not the {here} of the Linux job")
    root = os.environ["KAPITAEN_MSYS2_ROOT"]
    os.makedirs(os.path.join(root, "ucrt64", "bin"), exist_ok=True)
    link = os.path.join(root, "ucrt64", "bin", "osslsigncode")
    if not os.path.exists(link):
        os.symlink(shutil.which("osslsigncode", path=os.environ.get("KAPITAEN_HOST_PATH")), link)
    print(f"installing mingw-w64-ucrt-x86_64-osslsigncode ({match.group(1)})")


def command_msys2(arguments):
    """The msys2 shell that setup-msys2 puts on PATH: bash, with MSYS2's own commands first."""
    root = os.environ["KAPITAEN_MSYS2_ROOT"]
    env = dict(os.environ)
    env["PATH"] = os.pathsep.join([os.path.join(root, "usr", "bin"), env["PATH"]])
    os.execvpe("bash", ["bash", "--noprofile", "--norc", "-eo", "pipefail", *arguments], env)


COMMANDS = {
    "gh": command_gh,
    "docker": command_docker,
    "cygpath": command_cygpath,
    "winget": command_winget,
    "scoop": command_scoop,
    "pacman": command_pacman,
    "msys2": command_msys2,
}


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
        print(message, flush=True)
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
        f"Artifact {name} has been uploaded: {len(files)} files from "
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
        print(
            "No input name, artifact-ids or pattern filtered specified, downloading all artifacts"
        )
        chosen = every
    merge = inputs["merge-multiple"] == "true"
    for artifact in chosen:
        into = path if name or merge or len(chosen) == 1 else os.path.join(path, artifact)
        shutil.copytree(os.path.join(store, artifact), into, dirs_exist_ok=True)
    print(f"Total of {len(chosen)} artifact(s) downloaded: {', '.join(chosen)}")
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
    print(f"Attested {len(subjects)} subjects ({predicate})")
    return {
        "bundle-path": path,
        "attestation-id": "1",
        "attestation-url": "https://github.com/attestations/1",
    }


def setup_msys2(job, inputs, env):
    """An MSYS2 root with nothing installed, and the msys2 shell for steps with
    shell: msys2 {0}; pacman -U there installs the stand-in of osslsigncode."""
    if (
        inputs["msystem"].upper() != "UCRT64"
        or inputs["install"].strip()
        or inputs["pacboy"].strip()
    ):
        raise Unknown(
            f"{job.label}: the stand-in of setup-msys2 sets up UCRT64 with no packages alone"
        )
    root = os.path.join(job.temp, "msys64")
    os.makedirs(os.path.join(root, "usr", "bin"), exist_ok=True)
    job.env["KAPITAEN_MSYS2_ROOT"] = root
    job.env["KAPITAEN_HOST_PATH"] = job.run.base_path
    shim(job.bin, "msys2")
    shim(os.path.join(root, "usr", "bin"), "pacman")
    return {"msys2-location": root}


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
    "msys2/setup-msys2": Action(
        "msys2/setup-msys2",
        "66cd2cce69caa17b53920067426061ca1de3a884",
        "v2.32.0",
        {"msystem": "MSYS", "update": "false", "install": "", "pacboy": ""},
        setup_msys2,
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


# Shells and steps ----------------------------------------------------------------------------


def shell(name, job, where):
    if job.runner.os == "Windows" and name in ("pwsh", "powershell", "cmd"):
        raise Unknown(
            f"{where}: runs {name}, which this machine lacks, and has no stand-in in STEPS"
        )
    return None


class StandIn:
    """What stands in for a step or for a called workflow, with a line that says what it does."""

    def __init__(self, about, function):
        self.about = about
        self.function = function

    def run(self, *arguments):
        return self.function(*arguments)


def developer_prompt(job, env, timeout):
    """The MinGW-w64 toolchain that stands in for Visual Studio needs no prompt."""


def msvc_zip(job, env, timeout):
    """The MinGW-w64 ZIP of the linux job, packed again by CPack as a Windows runner leaves it (not
    normalised, lacking strip-nondeterminism) and signed with this job's certificate, as the
    Visual Studio ZIP, with the SBOM of the MinGW-w64 ZIP and a stand-in build record."""
    linux = os.path.join(job.run.state, "jobs", "linux", "workspace")
    build = os.path.join(linux, "build", "mingw")
    if not os.path.isfile(os.path.join(build, "CPackConfig.cmake")):
        raise StepFailed(
            f"the stand-in needs the linux job's MinGW-w64 build, and {build} has none"
        )
    version = subprocess.run(
        ["bash", ".ci/version"], cwd=job.workspace, check=True, capture_output=True, text=True
    ).stdout.strip()
    out = os.path.join(job.workspace, "build", "release")
    packed = os.path.join(job.temp, "msvc-stand-in")
    os.makedirs(out)
    # The linux job's tree belongs to its runner's user, as a checkout in a container does.
    trusted = {
        **env,
        "GIT_CONFIG_COUNT": "1",
        "GIT_CONFIG_KEY_0": "safe.directory",
        "GIT_CONFIG_VALUE_0": linux,
    }
    config = os.path.join(build, "CPackConfig.cmake")
    command = [
        "cpack",
        "-G",
        "ZIP",
        "--config",
        config,
        "-B",
        packed,
        "-D",
        "CPACK_POST_BUILD_SCRIPTS=",
    ]
    status = execute(command, trusted, job.workspace, timeout, "cpack")
    if status != 0:
        raise StepFailed(f"cpack: exit {status}")
    zip_name = f"kapitaen-{version}-win64.zip"
    shutil.copy(
        os.path.join(packed, zip_name), os.path.join(out, f"kapitaen-{version}-win64-msvc.zip")
    )
    shutil.copy(
        os.path.join(build, zip_name + ".spdx.json"),
        os.path.join(out, f"kapitaen-{version}-win64-msvc.zip.spdx.json"),
    )
    signer = subprocess.run(["osslsigncode", "--version"], env=env, capture_output=True, text=True)
    with open(os.path.join(out, "build-record-windows.txt"), "w", encoding="utf-8") as file:
        file.write(
            "# Build record of the release job windows, stood in by the MinGW-w64 build of the "
            "job linux\n"
        )
        file.write(
            f"osslsigncode: {signer.stdout.splitlines()[0] if signer.stdout else '(none)'}\n"
        )


def scoop_installer(job, env, timeout):
    """Scoop's installer: the stand-in scoop in its shims folder, which goes on PATH."""
    shims = os.path.join(env["USERPROFILE"], "scoop", "shims")
    shim(shims, "scoop")
    job.path.append(shims)


STEPS = {
    ("release.yml", "windows", "Enter the x64 developer prompt"): StandIn(
        "the developer prompt, which the MinGW-w64 stand-in of Visual Studio needs not",
        developer_prompt,
    ),
    ("release.yml", "windows", "Build, test, check and rebuild the ZIP"): StandIn(
        "the Visual Studio ZIP, played by the MinGW-w64 one of the linux job", msvc_zip
    ),
    ("install.yml", "scoop", "Install Scoop, its installer checked"): StandIn(
        "Scoop's installer, by the stand-in scoop on PATH", scoop_installer
    ),
}


def step(workflow, job_id, name):
    return STEPS.get((workflow, job_id, name))


# Called workflows ----------------------------------------------------------------------------


def gate_run(run, path, prefix):
    """Each upload step of the workflow leaves an artifact of its name, once, with a stand-in
    file, so that the run has the artifacts that it has on GitHub; their if: and matrices are of
    a run that does not happen here."""
    data = run.workflow(path)
    for job_id, job in (data.get("jobs") or {}).items():
        for one in job.get("steps") or []:
            if not str(one.get("uses", "")).startswith("actions/upload-artifact@"):
                continue
            name = (one.get("with") or {}).get("name", "artifact")
            folder = os.path.join(run.artifacts, name)
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "stand-in.txt"), "w", encoding="utf-8") as file:
                file.write(
                    f"The artifact {name} of {path} job {job_id}, stood in by the gate run\n"
                )
            print(f"    {prefix}{job_id}: the artifact {name}, stood in")


CALLED = {
    "ci.yml": StandIn(
        "the gates, which are the run that runs this one; its artifacts are stood in", gate_run
    ),
}


def called_workflow(name):
    return CALLED.get(name)
