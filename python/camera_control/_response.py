"""Response: what Camera.cmd() returns, a (code, text) tuple with the command's output.

The library's text of a command is what the camera sent for it, in order:
  1. the camera's echo of the command line ("status\\r\\n");
  2. the lines the command printed, with "\\r\\n" line ends;
  3. the prompt the camera then waits at: app_main's "OK> ", "ENG> " or "FACT> ", or the
     shell's "~ # " after the app ended (a quit command, SIGTERM), possibly followed by
     terminal control sequences; missing where the response ended without one (at
     "SIGTERM", or cut short);
then the library's notices, each a line of its own with "\\n" line ends: that the response was
cut to fit the message buffer, that the warning limit was reached, that a quit command
ended the session.

`output` is the printed lines alone: the text without the notices, the trailing prompt and
the echoed command line, with universal newlines ("\\r\\n" and a lone "\\r" become "\\n", as
Python's text files read them). Every printed line keeps its "\\n"; a line cut short keeps
none; a command that printed nothing has output "".
"""

from __future__ import annotations

import re
from typing import NamedTuple, Optional, Tuple

_NOTICES = re.compile(
    r"(?:Info: Response longer than the message buffer; \d+ bytes of it are not shown\.\n)?"
    r"(?:Info: User Attention Required: camera warning message count limit reached, please "
    r"make sure the warning message is understood\.Use command reset_warn to reset warning "
    r"count or re-run your application will reset the warning count\.\n)?"
    r"(?:Info: Camera firmware quitted at command: [^\n]* \nCamera control dll will clean up "
    r"sys resouces, please reconnect to the camera when it is up\.\n)?\Z")

# A prompt where the text ends: its marker, then only blanks and terminal control sequences
# (CSI, OSC, two-byte ESC sequences), as the library recognises prompts.
_PROMPT = re.compile(
    r"(?:OK>|ENG>|FACT>|~ #)"
    r"(?:[ \t]|\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[@-Z\\-_])*\Z")

_FIRST_LINE_END = re.compile(r"\r\n|\n|\r")


def command_output(text: str, command: Optional[str] = None) -> str:
    """The output of a command in the library's `text` for it (see the module): the first
    line is taken as the echo when it is `command` (None: no line is)."""
    notices = _NOTICES.search(text)  # matches at the end at least, where there are none
    body = text if notices is None else text[:notices.start()]
    prompt = _PROMPT.search(body)
    if prompt is not None:
        body = body[:prompt.start()]
    if command is not None and body.startswith(command):
        end = _FIRST_LINE_END.match(body, len(command))
        if end is not None:
            body = body[end.end():]
        elif len(body) == len(command):
            body = ""
    return body.replace("\r\n", "\n").replace("\r", "\n")


class _Fields(NamedTuple):
    code: int
    text: str


class Response(_Fields):
    """The answer to Camera.cmd(): a tuple (code, text), so that `code, text = cam.cmd(...)`
    and response[0], response[1] work, with:

      code     the camera's result: 0, or N of its "Error N:" / "Warning N:" line (>= 0)
      text     the library's text: echo, printed lines, prompt and notices, "\\r\\n" line ends
      output   the printed lines alone, "\\n" line ends (camera_control._response says exactly)
      command  the command line sent (None where the Response was made without one)
    """

    command: Optional[str]

    def __new__(cls, code: int, text: str, command: Optional[str] = None) -> "Response":
        self = super().__new__(cls, code, text)
        self.command = command
        return self

    def __getnewargs__(self) -> Tuple[int, str, Optional[str]]:  # copy and pickle
        return self.code, self.text, self.command

    @property
    def output(self) -> str:
        """What the command printed: `text` without the echoed command line, the trailing
        prompt and the library's notices, with "\\n" line ends."""
        return command_output(self.text, getattr(self, "command", None))
