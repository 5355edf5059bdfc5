// Serial ports on Linux. The port list with its USB details comes from libserialport. Ports are
// opened and driven through termios directly: libserialport only opens devices it finds in
// /sys/class/tty, and a pseudo-terminal (the display simulator) is not among them, so one
// termios path serves real displays and the simulator alike.
#include "platform/serial.h"

#include <fcntl.h>
#include <libserialport.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// Bounds the waiting of one whole write call, not of each chunk.
constexpr std::chrono::milliseconds kWriteLimit{3000};

// The first letter is lowered because the text often follows a prefix: "Permission denied" becomes
// "permission denied".
std::string errText(int err) {
    std::string s = std::strerror(err);
    if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
    return s;
}

// The library allocates the message, so it is copied before being freed.
std::string spError() {
    char* msg = sp_last_error_message();
    std::string s = msg ? msg : "unknown error";
    sp_free_error_message(msg);
    if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
    return s;
}

// Four upper-case digits with leading zeros: 1027 gives "0403". The mask keeps the text within the
// buffer.
std::string hex4(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
    return buf;
}

// termios takes constants, not plain numbers. B0 marks an unsupported rate; openSerial must refuse
// it, since setting B0 on a line means hanging up.
speed_t speedOf(int baud) {
    switch (baud) {
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        case 460800: return B460800;
        case 921600: return B921600;
        default: return B0;
    }
}

// TIOCMBIS and TIOCMBIC change only the given bit, so switching DTR leaves RTS alone and the other
// way round.
util::Status setModemLine(int fd, int line, bool on) {
    int bits = line;
    if (ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) != 0) return util::fail(errText(errno));
    return {};
}

}  // namespace

// fd is -1 once the port is closed; the operations test for that first. The name stays readable
// after closing.
struct SerialPort::Impl {
    std::string name;
    int fd = -1;
    std::chrono::milliseconds readTimeout{10};
};

SerialPort::SerialPort(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SerialPort::~SerialPort() { close(); }

const std::string& SerialPort::name() const { return impl_->name; }

// Can be called repeatedly: the destructor calls it again after an explicit close and finds
// nothing to do.
void SerialPort::close() {
    if (impl_->fd < 0) return;
    // The exclusive flag belongs to the terminal, not to this descriptor, and would remain while
    // someone else still has it open.
    ioctl(impl_->fd, TIOCNXCL);
    ::close(impl_->fd);  // also drops the flock
    impl_->fd = -1;
}

void SerialPort::setReadTimeout(std::chrono::milliseconds timeout) { impl_->readTimeout = timeout; }

// Waits up to readTimeout, then returns what has arrived, at most cap bytes. A result of 0 means
// nothing came yet, while a lost device is an error. cap must be above 0, because a read of 0
// bytes is taken as a hang-up.
util::Result<size_t> SerialPort::read(char* buf, size_t cap) {
    if (impl_->fd < 0) return util::fail("port is closed");
    pollfd p{impl_->fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(impl_->readTimeout.count()));
    if (r < 0) {
        if (errno == EINTR) return size_t{0};
        return util::fail(errText(errno));
    }
    if (r == 0) return size_t{0};
    if (p.revents & POLLNVAL) return util::fail("port is closed");
    // Read only after poll reports the port ready: with VMIN and VTIME at 0, an idle terminal
    // could also give 0 bytes and look gone.
    ssize_t n = ::read(impl_->fd, buf, cap);
    if (n > 0) return static_cast<size_t>(n);
    if (n == 0) return util::fail("the device is gone");  // readable but end of file: hung up
    if (errno == EAGAIN || errno == EINTR) return size_t{0};
    return util::fail(errText(errno));
}

// Succeeds once the kernel has accepted all bytes, which may be before they are on the wire. After
// an error, part of the data may already have been sent.
util::Status SerialPort::write(std::string_view data) {
    if (impl_->fd < 0) return util::fail("port is closed");
    auto deadline = std::chrono::steady_clock::now() + kWriteLimit;
    while (!data.empty()) {
        ssize_t n = ::write(impl_->fd, data.data(), data.size());
        if (n > 0) {
            // A partial write shortens the view: if 60 of 100 bytes are taken, the next round
            // offers the remaining 40.
            data.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return util::fail(errText(errno));
        // The device is not taking bytes right now: wait for room, within the limit.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return util::fail("write timed out");
        pollfd p{impl_->fd, POLLOUT, 0};
        // A timeout or a signal leads back to another write attempt; the deadline is tested again
        // if that one is refused too.
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno != EINTR) return util::fail(errText(errno));
        if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLOUT))
            return util::fail("the device is gone");
    }
    return {};
}

util::Status SerialPort::setDTR(bool on) {
    if (impl_->fd < 0) return util::fail("port is closed");
    return setModemLine(impl_->fd, TIOCM_DTR, on);
}

util::Status SerialPort::setRTS(bool on) {
    if (impl_->fd < 0) return util::fail("port is closed");
    return setModemLine(impl_->fd, TIOCM_RTS, on);
}

// The order matters: the rate is checked before the port is touched, and the lock is taken before
// the settings change, so a port in use by another holder of the lock is not reconfigured.
// Failures after the open close the descriptor.
util::Result<std::unique_ptr<SerialPort>> openSerial(const std::string& name,
                                                     const SerialSettings& settings) {
    speed_t speed = speedOf(settings.baud);
    if (speed == B0) return util::fail("unsupported baud rate " + std::to_string(settings.baud));

    // O_NOCTTY keeps the port from becoming our controlling terminal. O_NONBLOCK avoids waiting
    // for a carrier and stays set, so read and write get EAGAIN instead of hanging. O_CLOEXEC
    // keeps started programs from holding the port.
    int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        // Another holder set the terminal's exclusive flag.
        if (err == EBUSY) return util::fail("port busy");
        return util::fail(errText(err));
    }
    // Exclusive use: the advisory lock holds even for the administrator, whom the terminal's
    // exclusive flag does not stop.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because close can overwrite errno.
        int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return util::fail("port busy");
        return util::fail(errText(err));
    }
    // Keeps out ordinary programs that do not ask for the lock: their open fails with EBUSY.
    ioctl(fd, TIOCEXCL);

    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        int err = errno;
        ::close(fd);
        return util::fail("not a serial port: " + errText(err));
    }
    // Raw mode turns off echo, line editing and character translation, so bytes pass unchanged.
    cfmakeraw(&t);
    // Eight data bits, no parity, one stop bit, no hardware flow control. CLOCAL ignores the
    // carrier line, and CREAD enables receiving.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    // With software flow control on, the bytes 0x11 and 0x13 would be swallowed as start and stop
    // signals instead of reaching the reader.
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With both at 0 a read does not wait by itself; the timeout comes from poll in
    // SerialPort::read.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        int err = errno;
        ::close(fd);
        return util::fail("cannot configure the port: " + errText(err));
    }
    // A pseudo-terminal has no modem lines; their refusal does not make the port unusable.
    (void)setModemLine(fd, TIOCM_DTR, settings.dtr);
    (void)setModemLine(fd, TIOCM_RTS, settings.rts);

    auto impl = std::make_unique<SerialPort::Impl>();
    impl->name = name;
    // From here the port object owns the descriptor and closes it.
    impl->fd = fd;
    impl->readTimeout = settings.readTimeout;
    return std::make_unique<SerialPort>(std::move(impl));
}

util::Result<std::vector<SerialPortInfo>> listSerialPorts() {
    sp_port** list = nullptr;
    if (sp_list_ports(&list) != SP_OK) return util::fail("cannot list serial ports: " + spError());
    std::vector<SerialPortInfo> out;
    // The library ends the list with a null pointer.
    for (sp_port** p = list; *p; ++p) {
        SerialPortInfo info;
        const char* name = sp_get_port_name(*p);
        info.name = name ? name : "";
        if (sp_get_port_transport(*p) == SP_TRANSPORT_USB) {
            info.usb = true;
            int vid = 0, pid = 0;
            if (sp_get_port_usb_vid_pid(*p, &vid, &pid) == SP_OK) {
                info.vid = hex4(vid);
                info.pid = hex4(pid);
            }
            if (const char* s = sp_get_port_usb_serial(*p)) info.serial = s;
            if (const char* s = sp_get_port_usb_product(*p)) info.product = s;
        }
        // Only USB ports fall back to the general description; other ports keep an empty product.
        if (info.product.empty() && info.usb) {
            if (const char* s = sp_get_port_description(*p)) info.product = s;
        }
        out.push_back(std::move(info));
    }
    // The names and USB texts belong to the list, so they have to be copied into out before this
    // call.
    sp_free_port_list(list);
    return out;
}

}  // namespace platform
