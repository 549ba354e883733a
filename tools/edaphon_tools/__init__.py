"""Readers and plots for edaphon's outputs: single runs and sweeps."""

from ._deps import message as _message, missing as _missing

if _missing():
    # The command line reports this itself; a library user learns it at the
    # first name they use.
    def __getattr__(name):
        raise ModuleNotFoundError(_message(_missing()))
else:
    from .readers import *  # noqa: F401,F403
    from .readers import ReadError  # noqa: F401
