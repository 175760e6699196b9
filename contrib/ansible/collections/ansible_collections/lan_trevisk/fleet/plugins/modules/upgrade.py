#!/usr/bin/python
# A firmware batch on a site PC's LAN through lan-trevisk-cli upgrade.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: upgrade
short_description: Upgrade the firmware of a site's devices in one batch
description:
  - Chooses the devices (found by a search of the host's LAN, or the devices of a site file),
    keeps those of the given kinds or addresses, skips those already on the target version,
    and runs C(lan-trevisk-cli upgrade --json) on the rest.
  - Reports C(changed) per device, and fails the host when any device fails.
  - In check mode it only says which devices it would upgrade, and sends nothing.
version_added: "0.1.0"
options:
  file:
    description:
      - The firmware image, already on the host (copy it first, checking its checksum).
    type: path
    required: true
  version:
    description:
      - The version the image installs. Devices that report it already are skipped.
    type: str
  kinds:
    description: The device kinds the image is for, as the program names them.
    type: list
    elements: str
    choices: [IPC, DVR, NVR]
  models:
    description:
      - Models the image is for, for devices whose login reports a model. A device of another
        model is skipped. Native devices are matched by kind, and their image's kind tag is
        checked by the program as well.
    type: list
    elements: str
  addresses:
    description:
      - Only these devices (IP or IP:PORT). Without it, every device of the kinds found.
    type: list
    elements: str
  site:
    description: A site file on the host; its devices, ports and logins are used.
    type: path
  jobs:
    description: How many devices are upgraded at once.
    type: int
  return_timeout:
    description: Seconds an upgraded recorder is waited for.
    type: int
  cli:
    description: Path of lan-trevisk-cli on the host.
    type: str
    default: lan-trevisk-cli
  idle:
    description: Seconds without a reply that end the search.
    type: int
    default: 6
  user:
    description: Login name (the site's for its devices).
    type: str
  password:
    description:
      - Login password. Passed to the program on standard input, never as an argument.
        Keep it in Ansible Vault.
    type: str
  timeout:
    description: Seconds each login try waits.
    type: int
notes:
  - Supports check mode.
author:
  - LAN Trevisk developers
"""

EXAMPLES = r"""
- name: Upgrade the site's cameras
  lan_trevisk.fleet.upgrade:
    file: /var/tmp/IPC_V2.1.0.img
    version: V2.1.0
    kinds: [IPC]
    password: "{{ lan_trevisk_password }}"
"""

RETURN = r"""
devices:
  description: Each device worked on, with the program's result.
  returned: always
  type: list
  elements: dict
  sample:
    - {address: 192.168.77.11, ok: true, changed: true, kind: IPC, versionBefore: V2.0.1,
       versionAfter: V2.1.0}
would_upgrade:
  description: The addresses that would be upgraded (check mode), or were tried.
  returned: always
  type: list
  elements: str
skipped_devices:
  description: Devices left alone, each with the reason.
  returned: always
  type: list
  elements: dict
failed_devices:
  description: The addresses whose upgrade failed.
  returned: always
  type: list
  elements: str
"""

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.lan_trevisk.fleet.plugins.module_utils.cli import (
    CLI_ARGUMENT_SPEC,
    login_options,
    run_cli,
    run_error,
    search,
    site_devices,
)


def ip_of(address):
    return address.split(":", 1)[0]


def choose(params, known):
    """The addresses to upgrade and the devices skipped, with why."""
    by_ip = {device["address"]: device for device in known}
    if params.get("addresses"):
        wanted = [(address, by_ip.get(ip_of(address))) for address in params["addresses"]]
    else:
        wanted = [(device["address"], device) for device in known]
    chosen, skipped = [], []
    for address, device in wanted:
        if device is not None:
            if params.get("kinds") and device["kind"] not in params["kinds"]:
                skipped.append(dict(address=address, reason="kind " + device["kind"]))
                continue
            model = device.get("model")
            if params.get("models") and model and model not in params["models"]:
                skipped.append(dict(address=address, reason="model " + model))
                continue
            if params.get("version") and device.get("version") == params["version"]:
                skipped.append(dict(address=address, reason="already on " + params["version"]))
                continue
        chosen.append(address)
    return chosen, skipped


def main():
    argument_spec = dict(CLI_ARGUMENT_SPEC)
    argument_spec.update(
        file=dict(type="path", required=True),
        version=dict(type="str"),
        kinds=dict(type="list", elements="str", choices=["IPC", "DVR", "NVR"]),
        models=dict(type="list", elements="str"),
        addresses=dict(type="list", elements="str"),
        site=dict(type="path"),
        jobs=dict(type="int"),
        return_timeout=dict(type="int"),
    )
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True,
                           required_one_of=[["kinds", "addresses", "site"]])
    params = module.params

    known = site_devices(module, params["site"]) if params.get("site") else search(module)
    chosen, skipped = choose(params, known)
    result = dict(changed=False, devices=[], would_upgrade=chosen, skipped_devices=skipped,
                  failed_devices=[])
    if module.check_mode or not chosen:
        result["changed"] = bool(chosen)
        module.exit_json(**result)
    if not os.path.isfile(params["file"]):
        module.fail_json(msg="the firmware file %s is not on the host" % params["file"], **result)

    arguments = ["upgrade", "--file", params["file"]] + login_options(params)
    if params.get("site"):
        arguments += ["--site", params["site"]]
    if params.get("jobs"):
        arguments += ["--jobs", str(params["jobs"])]
    if params.get("return_timeout"):
        arguments += ["--return-timeout", str(params["return_timeout"])]
    rc, document = run_cli(module, arguments + chosen, password=params.get("password") or "")
    for device in document["devices"]:
        device["changed"] = bool(device.get("ok"))
    result["devices"] = document["devices"]
    result["changed"] = any(device["changed"] for device in document["devices"])
    result["failed_devices"] = [d["address"] for d in document["devices"] if not d.get("ok")]
    error = run_error(document, rc)
    if error or result["failed_devices"] or rc != 0:
        module.fail_json(msg=error or "%d of %d devices failed their upgrade"
                         % (len(result["failed_devices"]), len(document["devices"])), **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
