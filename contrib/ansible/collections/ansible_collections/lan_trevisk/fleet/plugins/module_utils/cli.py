# Runs lan-trevisk-cli for the modules of this collection and reads its JSON.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json

# The options every module takes, to reach the program and log in.
CLI_ARGUMENT_SPEC = dict(
    cli=dict(type="str", default="lan-trevisk-cli"),
    user=dict(type="str"),
    password=dict(type="str", no_log=True),
    idle=dict(type="int", default=6),
    timeout=dict(type="int"),
)


def login_options(params):
    """The command-line options of the login; the password goes on stdin."""
    options = []
    if params.get("user"):
        options += ["--user", params["user"]]
    if params.get("timeout") is not None:
        options += ["--timeout", str(params["timeout"])]
    return options


def run_cli(module, arguments, password=None):
    """Runs the program with --json; returns (exit status, document).

    The password, when given, is the first line of standard input: never an
    argument, which every user of the host could read in the process list.
    A run that prints no JSON document fails the module with what it said.
    """
    command = [module.params["cli"]] + arguments + ["--json"]
    data = None
    if password is not None:
        command.append("--password-stdin")
        data = password
    rc, out, err = module.run_command(command, data=data, binary_data=False)
    try:
        document = json.loads(out)
    except ValueError:
        module.fail_json(msg="lan-trevisk-cli printed no JSON document", rc=rc,
                         stderr=err, command=command)
    if not isinstance(document, dict) or not isinstance(document.get("devices"), list):
        module.fail_json(msg="lan-trevisk-cli printed an unexpected document", rc=rc,
                         stderr=err, command=command)
    return rc, document


def run_error(document, rc, err=""):
    """The reason a whole run failed, when it failed before any device."""
    if rc == 2:
        return "wrong usage of lan-trevisk-cli: " + (document.get("error") or err)
    if document.get("error"):
        return document["error"]
    return None


def search(module):
    """The devices a search of the host's LAN finds, as the program lists them."""
    rc, document = run_cli(module, ["search", "--idle", str(module.params["idle"])])
    if rc != 0:
        module.fail_json(msg=document.get("error") or "the search failed", rc=rc)
    return [device_fact(record) for record in document["devices"]]


def site_devices(module, site):
    """The devices of a site file, with what their logins report."""
    rc, document = run_cli(module, ["info", "--site", site] + login_options(module.params),
                           password=module.params.get("password"))
    error = run_error(document, rc)
    if error and not document["devices"]:
        module.fail_json(msg=error, rc=rc)
    return [device_fact(device) for device in document["devices"]]


def device_fact(record):
    """One device as the modules return it: search records and info results
    name their fields differently."""
    network = record.get("network") or {}
    return dict(
        kind=record.get("kind", "Unknown"),
        address=record.get("ip") or network.get("ip") or record.get("address", ""),
        mac=record.get("mac", ""),
        version=record.get("version") or record.get("firmwareVersion") or "",
        protocol=record.get("protocol", "native"),
        data_port=record.get("dataPort") or network.get("dataPort"),
        reachable=record.get("ok", True),
    )
