#include "sensors/tree.h"

#include "sensors/scan.h"
#include "sensors/value.h"

namespace sensors {
namespace {

std::string_view classByImage(std::string_view image, std::string_view text) {
    if (containsFold(image, "cpu")) return "cpu";
    if (containsFold(image, "nvidia") || containsFold(image, "ati")) return "gpu";
    if (containsFold(image, "amd") && containsFold(text, "radeon")) return "gpu";
    if (containsFold(image, "gpu") || containsFold(image, "intelgpu")) return "gpu";
    if (containsFold(image, "mainboard") || containsFold(image, "chip")) return "board";
    if (containsFold(image, "ram") || containsFold(image, "memory")) return "ram";
    if (containsFold(image, "hdd") || containsFold(image, "ssd") || containsFold(image, "nvme")) return "disk";
    return {};
}

bool startsWithFold(std::string_view s, std::string_view lowerPrefix) {
    return s.size() >= lowerPrefix.size() && equalsFold(s.substr(0, lowerPrefix.size()), lowerPrefix);
}

std::string lowerUnit(std::string_view unit) {
    std::string s(unit);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// The captions of the nodes from the root to the one being visited, joined with "/", and
// where each caption starts; every path key of a reading is a piece of it.
struct pathBuilder {
    std::string text;
    std::vector<size_t> starts;

    void push(std::string_view t) {
        if (!starts.empty()) text += '/';
        starts.push_back(text.size());
        text.append(t);
    }
    void pop() {
        text.resize(starts.size() > 1 ? starts.back() - 1 : 0);
        starts.pop_back();
    }
    size_t depth() const { return starts.size(); }
    std::string_view at(size_t i) const {
        size_t end = i + 1 < starts.size() ? starts[i + 1] - 1 : text.size();
        return std::string_view(text).substr(starts[i], end - starts[i]);
    }
};

void addLeaf(const node& n, const pathBuilder& p, std::string_view inherited, std::vector<reading>& out) {
    size_t k = p.depth();
    std::string_view kind = n.Type;
    if (kind.empty() && k >= 2) {
        std::string_view parent = p.at(k - 2);
        if (equalsFold(parent, "fans")) kind = "Fan";
        else if (equalsFold(parent, "controls")) kind = "Control";
    }
    parsedValue pv = parseValue(n.Value);
    if (!pv.found) {
        // A fan header left to the board reads "-" but can still be controlled.
        if (kind != "Control" || n.SensorId.empty()) return;
        pv.unit.assign(1, '%');
        pv.value = -1;
    }
    std::string_view hw = hwClassOfSensorId(n.SensorId);
    if (hw.empty()) hw = inherited;

    reading& r = out.emplace_back();
    r.hw = hw;
    if (pv.unit == "C") r.group = "temperature";
    else if (pv.unit == "W") r.group = "power";
    else r.group = lowerUnit(pv.unit);
    r.name = n.Text;
    r.unit = std::move(pv.unit);
    r.value = pv.value;
    r.path = p.text;
    std::string_view all(p.text);
    if (k >= 3) r.id = all.substr(p.starts[2]);
    if (k >= 5) r.hwp = all.substr(p.starts[2], p.starts[k - 2] - 1 - p.starts[2]);
    if (k >= 4) r.grp = p.at(k - 2);
    r.sid = n.SensorId;
    r.typ = kind;
}

}  // namespace

std::string_view hwClassOfSensorId(std::string_view id) {
    if (startsWithFold(id, "/intelcpu") || startsWithFold(id, "/amdcpu")) return "cpu";
    if (startsWithFold(id, "/gpu")) return "gpu";
    if (startsWithFold(id, "/lpc") || startsWithFold(id, "/mainboard") || startsWithFold(id, "/ec")) return "board";
    if (startsWithFold(id, "/ram") || startsWithFold(id, "/memory")) return "ram";
    if (startsWithFold(id, "/nvme") || startsWithFold(id, "/hdd") || startsWithFold(id, "/ssd")) return "disk";
    return {};
}

std::string_view hwClass(const node& n) {
    std::string_view c = classByImage(n.ImageURL, n.Text);
    return c.empty() ? hwClassOfSensorId(n.SensorId) : c;
}

void walk(const node& start, std::span<const std::string_view> path, std::string_view inherited,
          std::vector<reading>& out) {
    // Depth first without recursion, so a deeply nested document cannot exhaust the stack.
    struct frame {
        const node* n;
        size_t next;
        std::string_view cls;
    };
    pathBuilder p;
    for (std::string_view t : path) p.push(t);
    std::vector<frame> stack;

    auto enter = [&](const node& n, std::string_view cls) {
        p.push(n.Text);
        if (n.Children.empty()) {
            addLeaf(n, p, cls, out);
            p.pop();
            return;
        }
        std::string_view own = hwClass(n);
        stack.push_back({&n, 0, own.empty() ? cls : own});
    };

    enter(start, inherited);
    while (!stack.empty()) {
        frame& f = stack.back();
        if (f.next == f.n->Children.size()) {
            stack.pop_back();
            p.pop();
            continue;
        }
        const node* child = f.n->Children[f.next++];
        if (child) enter(*child, f.cls);
    }
}

util::Result<std::vector<reading>> readTree(std::string_view bytes) {
    nodeTree t;
    if (auto st = decodeTree(bytes, t); !st) return util::fail(st.error());
    std::vector<reading> out;
    out.reserve(t.leafCount());
    walk(t.root(), {}, {}, out);
    return out;
}

}  // namespace sensors
