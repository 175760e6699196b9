#!/usr/bin/python
# The devices of a site's LAN as facts, read by lan-trevisk-cli on the site PC.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: inventory
short_description: List the DVRs, NVRs and IP cameras on a site PC's LAN
description:
  - Runs C(lan-trevisk-cli search --json) on the host, and C(lan-trevisk-cli info --site --json)
    when a site file is given, and returns every device found as a fact.
  - Changes nothing, on the host or on any device.
version_added: "0.1.0"
options:
  cli:
    description: Path of lan-trevisk-cli on the host.
    type: str
    default: lan-trevisk-cli
  idle:
    description: Seconds without a reply that end the search.
    type: int
    default: 6
  site:
    description:
      - A site file on the host, as the desktop program saves it. Its devices are logged in to
        and added to what the search found, also those on other subnets.
    type: path
  user:
    description: Login name for the site's devices that the site keeps none for.
    type: str
  password:
    description:
      - Password for the site's devices that the secret store keeps none for. Passed to the
        program on standard input, never as an argument. Keep it in Ansible Vault.
    type: str
  timeout:
    description: Seconds each login try waits.
    type: int
notes:
  - Supports check mode; it changes nothing in either mode.
author:
  - LAN Trevisk developers
"""

EXAMPLES = r"""
- name: Read the site's devices
  lan_trevisk.fleet.inventory:
    idle: 3

- name: Read the devices of the site file as well
  lan_trevisk.fleet.inventory:
    site: /home/installer/sites/warehouse.json
    password: "{{ lan_trevisk_password }}"
"""

RETURN = r"""
ansible_facts:
  description: The facts set.
  returned: always
  type: dict
  contains:
    lan_trevisk_devices:
      description: Every device, once, by address.
      type: list
      elements: dict
      sample:
        - {kind: IPC, address: 192.168.77.11, mac: "00:1A:2B:00:00:0B", version: V2.0.1,
           protocol: native, data_port: 5000, reachable: true}
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.lan_trevisk.fleet.plugins.module_utils.cli import (
    CLI_ARGUMENT_SPEC,
    search,
    site_devices,
)


def merge(found, more):
    """The search's devices, then the site's, each address once; a login's
    values complete what the search record left empty."""
    by_address = {device["address"]: device for device in found}
    for device in more:
        known = by_address.get(device["address"])
        if known is None:
            by_address[device["address"]] = device
            found.append(device)
            continue
        for key, value in device.items():
            if value and not known.get(key):
                known[key] = value
    return found


def main():
    argument_spec = dict(CLI_ARGUMENT_SPEC)
    argument_spec.update(site=dict(type="path"))
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    devices = search(module)
    if module.params.get("site"):
        devices = merge(devices, site_devices(module, module.params["site"]))
    module.exit_json(changed=False, ansible_facts=dict(lan_trevisk_devices=devices))


if __name__ == "__main__":
    main()
