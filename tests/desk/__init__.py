# SPDX-License-Identifier: GPL-3.0-or-later
"""The private desktops that the end-to-end tests, the soak, the benchmarks and the package test
run the program on: a session (session.py) on one of the desktops (desktops.py), the ways to look
at it from outside the program (observe.py), the timer window with the user's hands on it and what
each stage of it shows (timer.py: the Desk and its View), where the window stands and is stored
(place.py), and reload_probe on a desk (probe.py). Callers have this folder's parent, tests/, on
PYTHONPATH."""
