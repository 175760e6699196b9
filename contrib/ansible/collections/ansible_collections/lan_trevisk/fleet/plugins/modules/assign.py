#!/usr/bin/python
# Commissioning on a site PC's LAN through lan-trevisk-cli assign.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: assign
short_description: Give new devices on a site's LAN addresses of their own
description:
  - Runs C(lan-trevisk-cli assign --json) on the host for the devices named by their MACs,
    typically new cameras that all came with one factory address.
  - In check mode it runs the program with C(--dry-run), which prints the plan and sends nothing.
  - Fails the host when a device was not confirmed at its new address.
version_added: "0.1.0"
options:
  macs:
    description: The devices, by their MACs, in the order they take addresses.
    type: list
    elements: str
    required: true
  first:
    description: The first address to hand out.
    type: str
    required: true
  mask:
    description: The subnet mask.
    type: str
    required: true
  gateway:
    description: The gateway, never handed out.
    type: str
    required: true
  dns:
    description: The DNS server; without it each device keeps its own.
    type: str
  data_port:
    description: A new data port for every device.
    type: int
  http_port:
    description: A new HTTP port for every device.
    type: int
  wait:
    description: Seconds waited for the devices' restart before the verifying search.
    type: int
  cli:
    description: Path of lan-trevisk-cli on the host.
    type: str
    default: lan-trevisk-cli
  idle:
    description: Seconds without a reply that end each search.
    type: int
    default: 6
notes:
  - Supports check mode, as the program's C(--dry-run).
  - The devices are known only from a search, so no login is needed.
author:
  - LAN Trevisk developers
"""

EXAMPLES = r"""
- name: Commission the new cameras
  lan_trevisk.fleet.assign:
    macs: ["00:1A:2B:00:10:01", "00:1A:2B:00:10:02"]
    first: 192.168.1.100
    mask: 255.255.255.0
    gateway: 192.168.1.1
"""

RETURN = r"""
devices:
  description: Each device with its old and new address and its state.
  returned: always
  type: list
  elements: dict
  sample:
    - {address: "00:1A:2B:00:10:01", ok: true, mac: "00:1A:2B:00:10:01", kind: IPC,
       oldIp: 192.168.1.10, newIp: 192.168.1.100, state: Assigned}
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.lan_trevisk.fleet.plugins.module_utils.cli import run_cli, run_error


def main():
    module = AnsibleModule(
        argument_spec=dict(
            macs=dict(type="list", elements="str", required=True),
            first=dict(type="str", required=True),
            mask=dict(type="str", required=True),
            gateway=dict(type="str", required=True),
            dns=dict(type="str"),
            data_port=dict(type="int"),
            http_port=dict(type="int"),
            wait=dict(type="int"),
            cli=dict(type="str", default="lan-trevisk-cli"),
            idle=dict(type="int", default=6),
        ),
        supports_check_mode=True,
    )
    params = module.params
    arguments = ["assign", "--first", params["first"], "--mask", params["mask"],
                 "--gateway", params["gateway"], "--idle", str(params["idle"])]
    for option, name in (("--dns", "dns"), ("--data-port", "data_port"),
                         ("--http-port", "http_port"), ("--wait", "wait")):
        if params.get(name) is not None:
            arguments += [option, str(params[name])]
    if module.check_mode:
        arguments.append("--dry-run")
    rc, document = run_cli(module, arguments + params["macs"])
    devices = document["devices"]
    changed = any(device.get("state") == "Assigned" for device in devices)
    if module.check_mode:
        changed = any(device.get("oldIp") != device.get("newIp") for device in devices)
    error = run_error(document, rc)
    if error or rc != 0:
        module.fail_json(msg=error or "not every device was confirmed at its new address",
                         changed=changed, devices=devices, rc=rc)
    module.exit_json(changed=changed, devices=devices)


if __name__ == "__main__":
    main()
