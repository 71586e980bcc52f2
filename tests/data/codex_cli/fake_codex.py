#!/usr/bin/python3
# A stand-in for the Codex CLI. It reads its scenario from scenario.json beside itself (the
# runner clears the environment, so nothing can be passed that way) and appends what it
# received to log.jsonl there: arguments, working folder, environment, stdin bytes, pid.
import json, os, sys, time

here = os.path.dirname(os.path.abspath(__file__))
try:
    with open(os.path.join(here, "scenario.json")) as f:
        scenario = json.load(f)
except FileNotFoundError:
    scenario = {}
args = sys.argv[1:]


def initial_environment():
    # What the process was started with: Python itself may add LC_CTYPE to os.environ.
    with open("/proc/self/environ", "rb") as f:
        pairs = [item.split(b"=", 1) for item in f.read().split(b"\0") if item]
    return {k.decode("utf-8", "replace"): v.decode("utf-8", "replace") for k, v in pairs}


def log(stdin_bytes=b""):
    entry = {"args": args, "cwd": os.getcwd(), "env": initial_environment(),
             "stdin": stdin_bytes.decode("utf-8", "replace"), "pid": os.getpid()}
    with open(os.path.join(here, "log.jsonl"), "a") as f:
        f.write(json.dumps(entry) + "\n")


def behave(stage):
    step = scenario.get(stage, {})
    if step.get("grandchild"):
        pid = os.fork()
        if pid == 0:
            time.sleep(60)
            os._exit(0)
        with open(os.path.join(here, "grandchild.pid"), "w") as f:
            f.write(str(pid))
    if "sleep" in step:
        time.sleep(step["sleep"])
    return step


def out(text, stream=sys.stdout):
    stream.write(text)
    stream.flush()


def base_url():
    for a in args:
        if a.startswith("chatgpt_base_url="):
            return json.loads(a.split("=", 1)[1])
    return ""


def passing_config():
    base = base_url()
    return {
        "model_provider": "openai", "approval_policy": "never", "web_search": "disabled",
        "cli_auth_credentials_store": "file", "default_permissions": "yarno-generation",
        "chatgpt_base_url": base, "openai_base_url": base + "codex",
        "allow_login_shell": False, "include_apps_instructions": False,
        "include_collaboration_mode_instructions": False, "include_environment_context": False,
        "include_permissions_instructions": False, "analytics": {"enabled": False},
        "feedback": {"enabled": False}, "check_for_update_on_startup": False,
        "project_doc_max_bytes": 0, "project_doc_fallback_filenames": [],
        "instructions": None, "developer_instructions": None, "model_instructions_file": None,
        "sqlite_home": None, "log_dir": None, "experimental_thread_config_endpoint": None,
        "skills": {"include_instructions": False, "bundled": {"enabled": False}},
        "permissions": {"yarno-generation": {"extends": None, "network": None, "workspace_roots": None,
                        "filesystem": {"glob_scan_max_depth": None, ":workspace_roots": {".": "read"}}}},
        "otel": {"exporter": "none", "trace_exporter": "none", "metrics_exporter": "none", "log_user_prompt": False},
        "features": {"shell_tool": False}, "mcp_servers": {}, "plugins": {}, "marketplaces": {},
        "model_providers": {}, "apps": {"_default": {"enabled": False}}, "notify": [],
        "orchestrator": {"skills": {"enabled": False}, "mcp": {"enabled": False}},
    }


def merge(target, patch):
    for key, value in patch.items():
        if isinstance(value, dict) and isinstance(target.get(key), dict):
            merge(target[key], value)
        else:
            target[key] = value


def answers(step):
    config = passing_config()
    merge(config, step.get("config", {}))
    layers = [{"name": {"type": "sessionFlags"}, "config": {"model": "x"}}, {"name": {"type": "user"}, "config": {}}]
    layers += step.get("extra_layers", [])
    catalogue = {"data": [{"name": "shell_tool", "stage": "stable", "enabled": False},
                          {"name": "old", "stage": "removed", "enabled": True}], "nextCursor": None}
    merge(catalogue, step.get("catalogue", {}))
    return {
        1: {"id": 1, "result": {"userAgent": "codex"}},
        2: {"id": 2, "result": {"config": config, "layers": layers}},
        3: {"id": 3, "result": {"requirements": step.get("requirements", None)}},
        4: {"id": 4, "result": catalogue},
    }


def app_server():
    step = behave("preflight")
    replies = answers(step)
    received = b""
    for line in step.get("before", []):
        out(line + "\n")
    for raw in sys.stdin.buffer:
        received += raw
        message = json.loads(raw)
        rid = message.get("id")
        if rid is None or rid in step.get("skip_ids", []):
            continue
        out(json.dumps(replies[rid]) + "\n")
        if rid in step.get("repeat_ids", []):
            out(json.dumps(replies[rid]) + "\n")
    if step.get("oversize"):
        out("x" * step["oversize"])
    log(received)
    sys.exit(step.get("exit", 0))


def main():
    if args == ["--version"]:
        step = behave("version")
        log()
        out(step.get("stdout", "codex-cli 0.99.0\n"))
        out(step.get("stderr", ""), sys.stderr)
        sys.exit(step.get("exit", 0))
    if args == ["login", "status"]:
        step = behave("status")
        log()
        out(step.get("stdout", "Logged in using ChatGPT\n"))
        out(step.get("stderr", ""), sys.stderr)
        sys.exit(step.get("exit", 0))
    if args == ["login"]:
        step = behave("login")
        log()
        sys.exit(step.get("exit", 0))
    if args and args[-1] == "--stdio":
        app_server()
    if args and args[0] == "exec":
        prompt = sys.stdin.buffer.read()
        log(prompt)
        step = behave("exec")
        if "stdout" in step:
            out(step["stdout"])
        else:
            field = os.path.basename(args[args.index("--output-schema") + 1]).split(".")[0]
            out(json.dumps({field: step.get("answer", "taberu: to eat")}) + "\n")
        sys.exit(step.get("exit", 0))
    # Runner checks: streams of given sizes, sleeps and grandchildren.
    received = sys.stdin.buffer.read() if scenario.get("run", {}).get("read_stdin") else b""
    log(received)
    step = behave("run")
    out("o" * step.get("stdout_size", 0))
    out("e" * step.get("stderr_size", 0), sys.stderr)
    sys.exit(step.get("exit", 0))


main()
