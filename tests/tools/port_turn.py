"""The turn at a fixed loopback port (8085 for LibreHardwareMonitor, 6742 for OpenRGB) among the
test programs running at once on this machine, the Windows test programs under Wine included:
the lock file /tmp/zh-port-<port>.lock, held the two ways the unit tests' PortLock holds it.
flock keeps the older takers out; a record lock over the whole file held by the open file itself
is the one a program under Wine shares (Wine holds a Windows program's file lock as a record
lock on the host file)."""
import contextlib
import fcntl
import os
import struct


@contextlib.contextmanager
def port_turn(port):
    """Holds `port`'s turn until the block ends."""
    fd = os.open("/tmp/zh-port-%d.lock" % port, os.O_RDWR | os.O_CREAT, 0o666)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        # struct flock: type, whence, start, length (0: to the end, however long), pid (0).
        fcntl.fcntl(fd, fcntl.F_OFD_SETLKW, struct.pack("hhqqi", fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0))
        yield
    finally:
        os.close(fd)
