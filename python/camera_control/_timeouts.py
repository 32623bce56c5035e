"""Time limits: seconds in Python, as socket, pexpect and subprocess take them; whole
milliseconds for the library, converted at the call.

A limit is an int or a float of seconds, rounded up to a whole millisecond (never shortened);
INFINITE (or math.inf) is "no limit", which the library accepts for acquisition commands only.
The library refuses a limit below MIN_TIMEOUT (2.0 s) with -3 and its own text; the package
refuses one above MAX_TIMEOUT before any call, as it is most likely milliseconds given where
seconds are meant (timeout=5000 for 5 s).
"""

from __future__ import annotations

import math
from typing import Optional, Union

from ._codes import INFINITE, MIN_TIMEOUT_MS, ResultCode
from ._errors import CameraArgumentError

# The smallest limit the library accepts, in seconds.
MIN_TIMEOUT = MIN_TIMEOUT_MS / 1000
# The largest limit the package passes on, in seconds (one hour); INFINITE has no limit.
MAX_TIMEOUT = 3600.0
# A Camera's limit when none is given, in seconds.
DEFAULT_TIMEOUT = 5.0

Seconds = Union[int, float]


def _refused(call: str, text: str) -> CameraArgumentError:
    return CameraArgumentError(call, int(ResultCode.CAMERA_ERR_ARG_INVALID), f"{text}\n")


def checked_seconds(seconds: object, call: str) -> Seconds:
    """`seconds` when it is a time limit the package passes on: an int or float (not a bool),
    INFINITE or math.inf, else at most MAX_TIMEOUT. Raises TypeError for what is no number and
    CameraArgumentError (a ValueError) for NaN or a limit above MAX_TIMEOUT."""
    if isinstance(seconds, bool) or not isinstance(seconds, (int, float)):
        raise TypeError(f"{call}: the time limit is a number of seconds (int or float), not "
                        f"{type(seconds).__name__} {seconds!r}")
    if math.isnan(seconds):
        raise _refused(call, "the time limit is NaN; give a number of seconds")
    if seconds != INFINITE and seconds != math.inf and seconds > MAX_TIMEOUT:
        raise _refused(call, (
            f"timeout={seconds!r} is more than {MAX_TIMEOUT:g} s (MAX_TIMEOUT): time limits are "
            f"in seconds (timeout=5.0 for 5000 ms); for no limit use camera_control.INFINITE"))
    return seconds


def milliseconds(seconds: object, call: str) -> int:
    """The library's limit for `seconds` (checked_seconds): whole milliseconds rounded up,
    or the library's INFINITE. A limit below MIN_TIMEOUT goes to the library (a negative one
    as 0), which refuses it with its own -3 text."""
    checked = checked_seconds(seconds, call)
    if checked == INFINITE or checked == math.inf:
        return INFINITE
    if checked < 0:  # refused by the library as 0 is: -0.001 s must not become its INFINITE
        return 0
    # Rounded to a nanosecond first, so that float noise (4.35 * 1000 == 4350.000000000001)
    # does not add a millisecond; then up to the next whole millisecond.
    return math.ceil(round(checked * 1000, 6))


def limit_note(code: int, message: str) -> Optional[str]:
    """What the package adds to the library's refusal of a time limit, in seconds."""
    if code != ResultCode.CAMERA_ERR_ARG_INVALID or "Invalid timeout value" not in message:
        return None
    return (f"Camera time limits are in seconds: at least {MIN_TIMEOUT:g} (MIN_TIMEOUT), at "
            f"most {MAX_TIMEOUT:g} (MAX_TIMEOUT), or camera_control.INFINITE for an "
            f"acquisition command of Camera.cmd() ('acq' or a part of it, with nothing "
            f"after it).")
