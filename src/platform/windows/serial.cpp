// Serial ports on Windows: COM ports through the Win32 communications functions, their USB
// details from the device's instance id (USB\VID_xxxx&PID_yyyy\serial) found with SetupAPI.
#include "platform/serial.h"

#include <windows.h>
// windows.h first: the device headers rely on its types.
#include <cfgmgr32.h>
#include <setupapi.h>

#include <cctype>
#include <cstdio>
#include <cwchar>
#include <cwctype>

namespace platform {

namespace {

// The "Ports" device class (COM and LPT ports).
const GUID kPortsClass = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
// The description the USB device reports itself ("bus reported device description").
const DEVPROPKEY kBusReportedDesc = {
    {0x540b947e, 0x8b40, 0x45bc, {0xa8, 0xa2, 0x6a, 0x0b, 0x89, 0x4c, 0xbd, 0xa2}}, 4};

// Limit in milliseconds for one WriteFile call; applyTimeouts sets it on the port together with
// the read time-out.
constexpr DWORD kWriteLimitMs = 3000;

std::string narrow(const std::wstring& w) {
    // The conversion call rejects a length of zero, so empty text has to leave here.
    if (w.empty()) return {};
    // The first call only measures. With the length given explicitly no terminating zero is
    // counted, so n is exactly the size of the result.
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
    return s;
}

std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// Makes a phrase that reads well after a prefix such as "not a serial port: ": line end, blanks
// and full stops are cut from the end and the first letter is lowered. Code 2 gives "the system
// cannot find the file specified", or "error 2" when the system has no English text for it.
std::string winError(DWORD code) {
    wchar_t* buf = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                             reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string s;
    if (n && buf) s = narrow(std::wstring(buf, n));
    // FormatMessageW allocated this buffer itself, so it is released with LocalFree, after the
    // text has been copied.
    if (buf) LocalFree(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.'))
        s.pop_back();
    // Also keeps s from being empty, which the access to s[0] below relies on.
    if (s.empty()) s = "error " + std::to_string(code);
    s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
    return s;
}

std::wstring upper(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towupper(c));
    return s;
}

// Four hex digits after `key` ("VID_") in an instance id, upper case; empty when absent.
std::string idField(const std::wstring& id, const wchar_t* key) {
    // Only the id is raised to upper case, so `key` must already be. "usb\vid_12ab&pid_0001\x7"
    // with "VID_" gives "12AB".
    auto u = upper(id);
    auto at = u.find(key);
    if (at == std::wstring::npos) return {};
    auto hex = u.substr(at + std::wcslen(key), 4);
    // substr returns fewer than four characters when the id ends early.
    if (hex.size() != 4) return {};
    for (wchar_t c : hex)
        if (!std::iswxdigit(c)) return {};
    return narrow(hex);
}

// Empty on failure, which idField and serialOf both turn into an empty field.
std::wstring deviceId(DEVINST inst) {
    wchar_t buf[MAX_DEVICE_ID_LEN + 1] = {};
    if (CM_Get_Device_IDW(inst, buf, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return {};
    return buf;
}

// The serial number is the last part of a USB device's instance id, unless Windows made that
// part up itself (such parts contain "&").
std::string serialOf(const std::wstring& id) {
    // "USB\VID_12AB&PID_0001\A1B2" gives "A1B2"; a last part such as "5&2c1f&0&3" gives nothing.
    auto last = id.rfind(L'\\');
    if (last == std::wstring::npos) return {};
    auto tail = id.substr(last + 1);
    if (tail.empty() || tail.find(L'&') != std::wstring::npos) return {};
    return narrow(tail);
}

std::wstring regString(HKEY key, const wchar_t* value) {
    wchar_t buf[256] = {};
    // The size offered leaves out the last unit of the zeroed buffer, so a value stored without
    // its terminator still ends properly. A value too long for it makes the query fail and yields
    // an empty string.
    DWORD type = 0, size = sizeof(buf) - sizeof(wchar_t);
    if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return buf;
}

// Prefers the name the device reports over the description Windows keeps for it, which is often
// the driver's generic one. The buf[0] test lets an empty report fall through to the second
// source.
std::string productOf(HDEVINFO set, SP_DEVINFO_DATA* dev) {
    wchar_t buf[512] = {};
    DEVPROPTYPE type = 0;
    if (SetupDiGetDevicePropertyW(set, dev, &kBusReportedDesc, &type, reinterpret_cast<BYTE*>(buf),
                                  sizeof(buf) - sizeof(wchar_t), nullptr, 0) &&
        type == DEVPROP_TYPE_STRING && buf[0])
        return narrow(buf);
    DWORD regType = 0;
    if (SetupDiGetDeviceRegistryPropertyW(set, dev, SPDRP_DEVICEDESC, &regType,
                                          reinterpret_cast<BYTE*>(buf),
                                          sizeof(buf) - sizeof(wchar_t), nullptr))
        return narrow(buf);
    return {};
}

void usbDetails(HDEVINFO set, SP_DEVINFO_DATA* dev, SerialPortInfo& info) {
    // A port whose id has no vendor field leaves `info` as the caller made it, so only USB ports
    // get these details.
    std::wstring id = deviceId(dev->DevInst);
    if (idField(id, L"VID_").empty()) return;
    // A composite device (the display's serial port next to its debug unit) lists the port as
    // one interface ("&MI_00"); the serial number belongs to the parent USB device.
    std::wstring usbId = id;
    // The interface's own last part usually contains "&", from which serialOf would give nothing.
    // If the parent cannot be found, the interface's id stays in use and the port is still listed.
    if (upper(id).find(L"&MI_") != std::wstring::npos) {
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, dev->DevInst, 0) == CR_SUCCESS) usbId = deviceId(parent);
    }
    info.usb = true;
    info.vid = idField(id, L"VID_");
    info.pid = idField(id, L"PID_");
    info.serial = serialOf(usbId);
    info.product = productOf(set, dev);
}

bool applyTimeouts(HANDLE h, std::chrono::milliseconds readTimeout) {
    COMMTIMEOUTS t{};
    auto ms = readTimeout.count();
    // Zero and negative time-outs both mean polling. They need their own branch because Win32
    // gives the waiting combination below its meaning only with a constant above zero.
    if (ms <= 0) {
        // Return at once with whatever is there.
        t.ReadIntervalTimeout = MAXDWORD;
    } else {
        // Return as soon as a byte is there, or after the time-out with nothing.
        t.ReadIntervalTimeout = MAXDWORD;
        // Both fields at MAXDWORD make the driver wait for the first byte for at most the
        // constant: with 250, a read ends at the first byte or after 250 ms with a count of zero.
        t.ReadTotalTimeoutMultiplier = MAXDWORD;
        t.ReadTotalTimeoutConstant = static_cast<DWORD>(ms);
    }
    // The multiplier stays zero, so the limit does not grow with the length of the data.
    t.WriteTotalTimeoutConstant = kWriteLimitMs;
    return SetCommTimeouts(h, &t) != 0;
}

}  // namespace

struct SerialPort::Impl {
    std::string name;
    // INVALID_HANDLE_VALUE marks a closed port; the methods that use the handle test for it first.
    HANDLE h = INVALID_HANDLE_VALUE;
    // The read time-out in force: a display worker sets it before every read, and most reads
    // want the one they had before.
    std::chrono::milliseconds readTimeout{-1};
};

SerialPort::SerialPort(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SerialPort::~SerialPort() { close(); }

const std::string& SerialPort::name() const { return impl_->name; }

void SerialPort::close() {
    // Makes a second call harmless, so an explicit close() can be followed by the destructor's.
    if (impl_->h == INVALID_HANDLE_VALUE) return;
    CloseHandle(impl_->h);
    impl_->h = INVALID_HANDLE_VALUE;
}

void SerialPort::setReadTimeout(std::chrono::milliseconds timeout) {
    if (impl_->h == INVALID_HANDLE_VALUE || timeout == impl_->readTimeout) return;
    // The remembered value changes only when the driver took the new one, so a refused time-out is
    // tried again at the next call.
    if (applyTimeouts(impl_->h, timeout)) impl_->readTimeout = timeout;
}

// A result of zero is no error: the time-out passed without data.
util::Result<size_t> SerialPort::read(char* buf, size_t cap) {
    if (impl_->h == INVALID_HANDLE_VALUE) return util::fail("port is closed");
    DWORD n = 0;
    if (!ReadFile(impl_->h, buf, static_cast<DWORD>(cap), &n, nullptr))
        return util::fail(winError(GetLastError()));
    return static_cast<size_t>(n);
}

util::Status SerialPort::write(std::string_view data) {
    if (impl_->h == INVALID_HANDLE_VALUE) return util::fail("port is closed");
    // A write that reaches its limit can still succeed with a smaller count, so the rest is sent
    // again: 6 of 10 bytes taken leaves 4. Only a call that moves nothing counts as timed out, and
    // a long transfer may therefore take longer than kWriteLimitMs in total.
    while (!data.empty()) {
        DWORD n = 0;
        if (!WriteFile(impl_->h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr))
            return util::fail(winError(GetLastError()));
        if (n == 0) return util::fail("write timed out");
        data.remove_prefix(n);
    }
    return {};
}

util::Status SerialPort::setDTR(bool on) {
    if (impl_->h == INVALID_HANDLE_VALUE) return util::fail("port is closed");
    if (!EscapeCommFunction(impl_->h, on ? SETDTR : CLRDTR)) return util::fail(winError(GetLastError()));
    return {};
}

util::Status SerialPort::setRTS(bool on) {
    if (impl_->h == INVALID_HANDLE_VALUE) return util::fail("port is closed");
    if (!EscapeCommFunction(impl_->h, on ? SETRTS : CLRRTS)) return util::fail(winError(GetLastError()));
    return {};
}

util::Result<std::unique_ptr<SerialPort>> openSerial(const std::string& name,
                                                     const SerialSettings& settings) {
    // The "\\.\" prefix opens the device by name; without it, ports from COM10 upwards would not
    // be found.
    std::wstring path = L"\\\\.\\" + widen(name);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0 /* exclusive */, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        // Both codes are how a port held by another program shows up, so they share one short
        // text.
        if (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION) return util::fail("port busy");
        return util::fail(winError(err));
    }
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    // Fields not assigned below keep the driver's current values. The call fails when the name
    // opened something other than a communications device.
    if (!GetCommState(h, &dcb)) {
        // Read before CloseHandle, which may overwrite the thread's last error.
        DWORD err = GetLastError();
        CloseHandle(h);
        return util::fail("not a serial port: " + winError(err));
    }
    dcb.BaudRate = static_cast<DWORD>(settings.baud);
    // Eight data bits, no parity, one stop bit, and no handling of the content: XON/XOFF bytes and
    // zeros pass through as data, and no handshake line holds back sending.
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    // If set, a line error would block further reads and writes until it was cleared.
    dcb.fAbortOnError = FALSE;
    // Plain enable or disable, not handshake: under handshake Win32 does not let setDTR and setRTS
    // drive the lines.
    dcb.fDtrControl = settings.dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fRtsControl = settings.rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    if (!SetCommState(h, &dcb)) {
        DWORD err = GetLastError();
        CloseHandle(h);
        return util::fail("cannot configure the port: " + winError(err));
    }
    if (!applyTimeouts(h, settings.readTimeout)) {
        DWORD err = GetLastError();
        CloseHandle(h);
        return util::fail("cannot configure the port: " + winError(err));
    }
    // The results are ignored, so a driver that refuses these calls does not keep the port from
    // opening.
    EscapeCommFunction(h, settings.dtr ? SETDTR : CLRDTR);
    EscapeCommFunction(h, settings.rts ? SETRTS : CLRRTS);

    // From here the object owns the handle and its destructor closes it; the failure paths above
    // had to close it themselves.
    auto impl = std::make_unique<SerialPort::Impl>();
    impl->name = name;
    impl->h = h;
    // Matches what applyTimeouts just set, so a first setReadTimeout with the same value costs no
    // driver call.
    impl->readTimeout = settings.readTimeout;
    return std::make_unique<SerialPort>(std::move(impl));
}

util::Result<std::vector<SerialPortInfo>> listSerialPorts() {
    // DIGCF_PRESENT leaves out ports Windows remembers from devices that are no longer plugged in.
    HDEVINFO set = SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return util::fail("cannot list serial ports: " + winError(GetLastError()));
    std::vector<SerialPortInfo> out;
    SP_DEVINFO_DATA dev{};
    // SetupAPI checks this size and fails the enumeration without it.
    dev.cbSize = sizeof(dev);
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &dev); ++i) {
        HKEY key = SetupDiOpenDevRegKey(set, &dev, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        // One device without a readable key is passed over instead of failing the whole list.
        if (key == INVALID_HANDLE_VALUE) continue;
        std::wstring portName = regString(key, L"PortName");
        RegCloseKey(key);
        // The class also holds printer ports (LPT1).
        if (upper(portName).rfind(L"COM", 0) != 0) continue;
        SerialPortInfo info;
        info.name = narrow(portName);
        usbDetails(set, &dev, info);
        out.push_back(std::move(info));
    }
    SetupDiDestroyDeviceInfoList(set);
    return out;
}

}  // namespace platform
