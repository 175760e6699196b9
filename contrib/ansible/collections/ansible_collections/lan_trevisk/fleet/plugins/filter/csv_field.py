# The csv_field filter: one value as a CSV field of the fleet's reports.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
name: csv_field
short_description: One value as a field of a CSV file
description:
  - Quotes a field that holds a comma, a quote or a line break, doubling its quotes.
  - A text that a spreadsheet would run as a formula (it starts with C(=), C(+), C(-), C(@),
    a tab or a carriage return) gets a leading C('); device texts come off the network and
    any device can set them.
positional: _input
options:
  _input:
    description: The value.
    type: raw
    required: true
"""

FORMULA_STARTS = ("=", "+", "-", "@", "\t", "\r")


def csv_field(value):
    text = "" if value is None else str(value)
    if text.startswith(FORMULA_STARTS):
        text = "'" + text
    if any(c in text for c in ',"\r\n'):
        text = '"' + text.replace('"', '""') + '"'
    return text


class FilterModule(object):
    def filters(self):
        return {"csv_field": csv_field}
