#include "sensors/tree.h"

#include <atomic>
#include <cstdint>
#include <iterator>
#include <utility>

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

// Where the readings go: into the elements already in the list first (their texts keep their
// storage), then onto its end.
struct readingSink {
    std::vector<reading>& out;
    size_t used;

    reading& next() {
        if (used < out.size()) return out[used++];
        ++used;
        return out.emplace_back();
    }
};

void assignLower(std::string& dst, std::string_view unit) {
    dst.assign(unit);
    for (char& c : dst)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
}

// A leaf as the last whole walk of a tree left it, for the ticks that bring new values only.
struct leafSeen {
    const node* n;
    int32_t reading;  // its place in the list, -1 when it gave none
    bool control;     // a controllable fan header, which gives a reading even without a number
};

bool controllable(const node& n, std::string_view kind) { return kind == "Control" && !n.SensorId.empty(); }

void addLeaf(const node& n, const pathBuilder& p, std::string_view inherited, readingSink& sink,
             std::vector<leafSeen>* seen) {
    size_t k = p.depth();
    std::string_view kind = n.Type;
    if (kind.empty() && k >= 2) {
        std::string_view parent = p.at(k - 2);
        if (equalsFold(parent, "fans")) kind = "Fan";
        else if (equalsFold(parent, "controls")) kind = "Control";
    }
    parsedValue pv = parseValue(n.Value);
    const bool control = controllable(n, kind);
    if (seen) seen->push_back({&n, pv.found || control ? int32_t(sink.used) : -1, control});
    if (!pv.found) {
        // A fan header left to the board reads "-" but can still be controlled.
        if (!control) return;
        pv.unit.assign(1, '%');
        pv.value = -1;
    }
    std::string_view hw = hwClassOfSensorId(n.SensorId);
    if (hw.empty()) hw = inherited;

    // Every field is assigned, so a reused element keeps nothing of its last reading.
    reading& r = sink.next();
    r.hw.assign(hw);
    if (pv.unit == "C") r.group.assign("temperature");
    else if (pv.unit == "W") r.group.assign("power");
    else assignLower(r.group, pv.unit);
    r.name.assign(n.Text);
    r.unit.assign(pv.unit);
    r.value = pv.value;
    r.path.assign(p.text);
    std::string_view all(p.text);
    if (k >= 3) r.id.assign(all.substr(p.starts[2]));
    else r.id.clear();
    if (k >= 5) r.hwp.assign(all.substr(p.starts[2], p.starts[k - 2] - 1 - p.starts[2]));
    else r.hwp.clear();
    if (k >= 4) r.grp.assign(p.at(k - 2));
    else r.grp.clear();
    r.sid.assign(n.SensorId);
    r.typ.assign(kind);
}

struct frame {
    const node* n;
    size_t next;
    std::string_view cls;
};

// The working lists of a walk, kept for the next walk.
struct walkScratch {
    pathBuilder path;
    std::vector<frame> stack;
};

void walkInto(const node& start, std::span<const std::string_view> path, std::string_view inherited,
              readingSink& sink, std::vector<leafSeen>* seen, walkScratch& scratch) {
    // Depth first without recursion, so a deeply nested document cannot exhaust the stack.
    pathBuilder& p = scratch.path;
    std::vector<frame>& stack = scratch.stack;
    p.text.clear();
    p.starts.clear();
    stack.clear();
    for (std::string_view t : path) p.push(t);

    auto enter = [&](const node& n, std::string_view cls) {
        p.push(n.Text);
        if (n.Children.empty()) {
            addLeaf(n, p, cls, sink, seen);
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

// The texts of a reading, in the order `keptReading` keeps them.
constexpr std::string reading::*textFields[] = {&reading::hw,  &reading::group, &reading::name, &reading::unit,
                                               &reading::path, &reading::id,    &reading::hwp,  &reading::grp,
                                               &reading::sid,  &reading::typ};
constexpr size_t unitField = 3, pathField = 4;

// Where each text of a reading lies in `lastWalk::texts`. The name and the keys are pieces of
// the path and are kept once, so a tick reads as little memory as it can.
struct keptReading {
    struct piece {
        uint32_t off, len;
    };
    piece texts[std::size(textFields)];
};

// Shapes are numbered across readers, so a number never stands for two lists of texts.
uint64_t newListShape() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

// What a reader's last whole walk gave, and for which shape of its tree.
struct lastWalk {
    uint64_t shape = 0;      // the decoded tree's
    uint64_t listShape = 0;  // the readings' (see treeReader::read)
    bool valid = false;
    std::vector<leafSeen> leaves;
    std::string texts;
    std::vector<keptReading> readings;
    std::vector<double> values;

    std::string_view text(size_t reading, size_t field) const {
        const keptReading::piece& p = readings[reading].texts[field];
        return std::string_view(texts).substr(p.off, p.len);
    }

    // Keeps the readings of a whole walk.
    void keep(const std::vector<reading>& rs) {
        texts.clear();
        readings.resize(rs.size());
        values.resize(rs.size());
        for (size_t i = 0; i < rs.size(); ++i) {
            const reading& r = rs[i];
            const auto pathAt = uint32_t(texts.size());
            texts += r.path;
            for (size_t f = 0; f < std::size(textFields); ++f) {
                const std::string& t = r.*textFields[f];
                const size_t inPath = f == pathField ? 0 : std::string_view(r.path).find(t);
                if (inPath != std::string_view::npos) {
                    readings[i].texts[f] = {uint32_t(pathAt + inPath), uint32_t(t.size())};
                } else {
                    readings[i].texts[f] = {uint32_t(texts.size()), uint32_t(t.size())};
                    texts += t;
                }
            }
            values[i] = r.value;
        }
        // Offsets are kept in 32 bits; more text than that is walked whole every time.
        valid = texts.size() < UINT32_MAX;
        listShape = newListShape();
    }
};

// The new values of a tree whose shape is that of the last walk. False when a leaf gains or
// loses its reading or changes its unit: the tree must then be walked again.
bool updateValues(lastWalk& last) {
    for (const leafSeen& l : last.leaves) {
        parsedValue pv = parseValue(l.n->Value);
        if (!pv.found && l.control) {
            pv.found = true;
            pv.unit.assign(1, '%');
            pv.value = -1;
        }
        if (pv.found != (l.reading >= 0)) return false;
        if (!pv.found) continue;
        if (last.text(size_t(l.reading), unitField) != pv.unit) return false;
        last.values[size_t(l.reading)] = pv.value;
    }
    return true;
}

// Makes `out` hold the last walk's readings. A recycled list mostly holds the same texts
// already: they are only compared, and their memory is not written. A list known to hold
// them (`textsHeld`) only takes the values.
void copyInto(std::vector<reading>& out, const lastWalk& last, bool textsHeld) {
    if (textsHeld && out.size() == last.readings.size()) {
        for (size_t i = 0; i < out.size(); ++i) out[i].value = last.values[i];
        return;
    }
    out.resize(last.readings.size());
    for (size_t i = 0; i < out.size(); ++i) {
        reading& o = out[i];
        for (size_t f = 0; f < std::size(textFields); ++f) {
            std::string& dst = o.*textFields[f];
            const std::string_view src = last.text(i, f);
            if (dst != src) dst.assign(src);
        }
        o.value = last.values[i];
    }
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
    readingSink sink{out, out.size()};
    walkScratch scratch;
    walkInto(start, path, inherited, sink, nullptr, scratch);
}

// The decoded tree of the last document and what its last walk gave: a document that brings
// new values only updates the numbers of that walk.
struct treeReader::kept {
    nodeTree tree;
    lastWalk last;
    walkScratch scratch;
};

treeReader::treeReader() : kept_(std::make_unique<kept>()) {}
treeReader::~treeReader() = default;

util::Status treeReader::read(std::string_view bytes, std::vector<reading>& out, uint64_t* shape) {
    nodeTree& t = kept_->tree;
    lastWalk& last = kept_->last;
    const uint64_t held = shape ? std::exchange(*shape, 0) : 0;
    if (auto st = decodeTree(bytes, t); !st) return st;
    if (last.valid && last.shape == t.shape && updateValues(last)) {
        copyInto(out, last, held != 0 && held == last.listShape);
        if (shape) *shape = last.listShape;
        return {};
    }
    last.valid = false;
    last.leaves.clear();
    if (out.capacity() < t.leafCount()) out.reserve(t.leafCount());
    readingSink sink{out, 0};
    walkInto(t.root(), {}, {}, sink, &last.leaves, kept_->scratch);
    out.resize(sink.used);
    last.keep(out);
    last.shape = t.shape;
    if (shape) *shape = last.listShape;
    return {};
}

util::Result<std::vector<reading>> readTree(std::string_view bytes) {
    std::vector<reading> out;
    if (auto st = treeReader().read(bytes, out); !st) return util::fail(st.error());
    return out;
}

}  // namespace sensors
