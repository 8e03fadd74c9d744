"""python3 -m qurvelgen: see cli.py."""

import sys

from .cli import main

sys.exit(main())
