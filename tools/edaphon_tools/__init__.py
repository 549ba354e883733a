"""Readers and plots for edaphon's outputs: single runs and sweeps."""

from .readers import *  # noqa: F401,F403
from .readers import ReadError  # noqa: F401
