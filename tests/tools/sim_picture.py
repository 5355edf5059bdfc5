"""Picture store of the display simulator: takes a background picture as "#WB," (size and
CRC-32), "#WD," chunks (offset and Base64) and "#WE", removes it on "#WC", and answers each
with a "#WA," reply as the firmware does. The stored picture is kept (and, with --picture-out,
written to a file) so tests compare it byte for byte.

Mixed into DisplaySim; its state lives on the simulator object.

Run-time commands:
  wperr CODE [STEP]   answer the next STEP ("wb", "wd", "we" or "wc"; default "we") with
                      "ERR," and CODE
  wpdrop N            leave the answer to the N-th chunk of the next transfer unsent, once
"""
import base64
import binascii
import os
import zlib

STEPS = ("wb", "wd", "we", "wc")


class PictureMixin:
    PICTURE_HANDLERS = {
        "#WB": "on_wp_begin",
        "#WD": "on_wp_data",
        "#WE": "on_wp_end",
        "#WC": "on_wp_clear",
    }
    PICTURE_COMMANDS = {
        "wperr": "cmd_wperr",
        "wpdrop": "cmd_wpdrop",
    }

    def init_picture(self, options):
        """Takes the picture options out of `options`."""
        self.wp_storage = options.pop("picture_storage", 978944)
        self.picture_out = options.pop("picture_out", None)
        self.picture = None      # the stored picture
        self.wp_pictures = 0     # pictures stored so far
        self.wp_begun = None     # (size, crc) of the transfer under way
        self.wp_buf = bytearray()
        self.wp_last = None      # (offset, data) of the last chunk taken
        self.wp_chunks = 0       # chunks taken in this transfer
        self.wp_errors = {}      # step -> error code for its next message
        self.wp_drop = 0         # chunk whose answer is left unsent
        self.wp_dropped = 0      # answers left unsent so far

    def _wp_reply(self, text):
        self.answer("#WA," + text)

    def _wp_injected(self, step):
        code = self.wp_errors.pop(step, None)
        if code is not None:
            self._wp_reply("ERR," + code)
            return True
        return False

    # ---- answering --------------------------------------------------------------------------

    def on_wp_begin(self, line):
        if self._wp_injected("wb"):
            return
        parts = line[4:].split(",")
        try:
            size, crc = int(parts[0]), int(parts[1], 16)
        except (ValueError, IndexError):
            return self._wp_reply("ERR,format")
        if len(parts) != 2 or len(parts[1]) != 8:
            return self._wp_reply("ERR,format")
        if size <= 0 or size > self.wp_storage:
            return self._wp_reply("ERR,size")
        self.wp_begun = (size, crc)
        self.wp_buf = bytearray()
        self.wp_last = None
        self.wp_chunks = 0
        self._wp_reply("OK")

    def on_wp_data(self, line):
        if self._wp_injected("wd"):
            return
        if self.wp_begun is None:
            return self._wp_reply("ERR,notstarted")
        off_text, _, text = line[4:].partition(",")
        try:
            off = int(off_text)
            data = base64.b64decode(text, validate=True)
        except ValueError:
            return self._wp_reply("ERR,format" if not off_text.isdigit() else "ERR,data")
        except binascii.Error:
            return self._wp_reply("ERR,data")
        if off == len(self.wp_buf) and data:
            if off + len(data) > self.wp_begun[0]:
                return self._wp_reply("ERR,size")
            self.wp_buf += data
            self.wp_last = (off, data)
            self.wp_chunks += 1
            if self.wp_chunks == self.wp_drop:
                self.wp_drop = 0
                self.wp_dropped += 1
                return  # the answer is lost on its way
        elif not (self.wp_last and self.wp_last == (off, data)):
            return self._wp_reply("ERR,seq")
        # A chunk sent again because its answer was lost is acknowledged again.
        self._wp_reply(str(len(self.wp_buf)))

    def on_wp_end(self, line):
        if self._wp_injected("we"):
            return
        if self.wp_begun is None:
            return self._wp_reply("ERR,notstarted")
        size, crc = self.wp_begun
        self.wp_begun = None
        if len(self.wp_buf) != size:
            return self._wp_reply("ERR,short")
        if zlib.crc32(bytes(self.wp_buf)) != crc:
            return self._wp_reply("ERR,crc")
        self.picture = bytes(self.wp_buf)
        self.wp_pictures += 1
        if self.picture_out:
            tmp = self.picture_out + ".tmp"
            with open(tmp, "wb") as f:
                f.write(self.picture)
            os.replace(tmp, self.picture_out)
        self._wp_reply("OK")

    def on_wp_clear(self, line):
        if self._wp_injected("wc"):
            return
        self.picture = None
        if self.picture_out and os.path.exists(self.picture_out):
            os.unlink(self.picture_out)
        self._wp_reply("OK")

    # ---- control ----------------------------------------------------------------------------

    def cmd_wperr(self, arg):
        words = arg.split()
        if not words:
            return
        step = words[1].lower() if len(words) > 1 else "we"
        if step in STEPS:
            self.wp_errors[step] = words[0]

    def cmd_wpdrop(self, arg):
        self.wp_drop = int(arg)


def add_picture_args(ap):
    ap.add_argument("--picture-out", help="write the stored picture here")
    ap.add_argument("--picture-storage", type=int, default=978944, help="bytes the store holds")


def picture_options(a):
    return {"picture_out": a.picture_out, "picture_storage": a.picture_storage}
