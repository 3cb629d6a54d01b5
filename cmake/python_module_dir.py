"""Prints the folder, relative to the prefix given, where this Python
looks for modules installed under that prefix: of its site folders under
the prefix the shortest (Debian's python3: lib/python3/dist-packages for
/usr, lib/python3.11/dist-packages for /usr/local); under a prefix it has
none in, the usual lib/pythonX.Y/site-packages, for PYTHONPATH.
    python3 python_module_dir.py PREFIX"""

import os
import site
import sys
import sysconfig

prefix = os.path.normpath(os.path.abspath(sys.argv[1]))
found = [os.path.relpath(folder, prefix) for folder in site.getsitepackages()
         if os.path.normpath(folder).startswith(prefix + os.sep)]
if not found:
    found = [os.path.relpath(sysconfig.get_path("purelib", "posix_prefix",
                                                {"base": prefix, "platbase": prefix}), prefix)]
print(min(found, key=len).replace(os.sep, "/"))
