# SPDX-License-Identifier: GPL-3.0-or-later
"""wait_for, which every wait on a private desktop goes through: a failure ends the wait at
once, a probe that cannot answer yet is asked again, and a wait that never comes times out
naming what it waited for and the probe's last error."""

import unittest

from desk.session import Failure, SetupError, wait_for


class WaitFor(unittest.TestCase):
    def test_returns_the_first_true_answer(self):
        answers = iter([None, 0, "", "window 7", "window 8"])
        self.assertEqual(wait_for("the window", lambda: next(answers), timeout=5, interval=0),
                         "window 7")

    def test_a_failure_ends_the_wait_at_the_first_call(self):
        for failure in (Failure("tessiro exited with status -9"), SetupError("missing: Xvfb")):
            with self.subTest(type(failure).__name__):
                calls = []

                def dead():
                    calls.append(1)
                    raise failure

                with self.assertRaises(type(failure)) as raised:
                    wait_for("the timer window", dead, timeout=30, interval=0)
                self.assertIs(raised.exception, failure)
                self.assertEqual(len(calls), 1)

    def test_other_errors_are_asked_again_until_the_time_out(self):
        answers = iter([LookupError("no window yet"), LookupError("no window yet"), "window 7"])

        def probe():
            answer = next(answers)
            if isinstance(answer, Exception):
                raise answer
            return answer

        self.assertEqual(wait_for("the window", probe, timeout=5, interval=0), "window 7")

        def never():
            raise LookupError("no accessible window")

        with self.assertRaises(TimeoutError) as raised:
            wait_for("the accessible timer window", never, timeout=0.2, interval=0.01)
        self.assertIn("the accessible timer window", str(raised.exception))
        self.assertIn("last error: no accessible window", str(raised.exception))


if __name__ == "__main__":
    unittest.main()
