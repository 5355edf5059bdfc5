#include "sensors/scan.h"

#include <bit>
#include <cstring>

#include "sensors/value.h"

namespace sensors {
namespace {

// Deeper documents are refused, as the common JSON decoders do.
constexpr size_t maxDepth = 10000;

enum fieldId : uint8_t { fText, fValue, fImage, fSensor, fType, fChildren, fOther };
// What an open container is: a node object, a node's list of children, or something skipped.
using ctx = nodeTree::ctx;
using frame = nodeTree::frame;

bool isObject(ctx k) { return k == ctx::node || k == ctx::skipObj; }
bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A byte as the error messages show it: 'x', '"', '\'', '\n', '\x01', 'é'.
std::string quoteChar(unsigned char c) {
    switch (c) {
        case '\'': return "'\\''";
        case '"': return "'\"'";
        case '\\': return "'\\\\'";
        case '\a': return "'\\a'";
        case '\b': return "'\\b'";
        case '\f': return "'\\f'";
        case '\n': return "'\\n'";
        case '\r': return "'\\r'";
        case '\t': return "'\\t'";
        case '\v': return "'\\v'";
        default: break;
    }
    static const char hex[] = "0123456789abcdef";
    if (c < 0x20 || c == 0x7F) return std::string("'\\x") + hex[c >> 4] + hex[c & 15] + "'";
    if (c < 0x80) return std::string("'") + char(c) + "'";
    if (c < 0xA1 || c == 0xAD) return std::string("'\\u00") + hex[c >> 4] + hex[c & 15] + "'";
    return std::string("'") + char(0xC0 | (c >> 6)) + char(0x80 | (c & 0x3F)) + "'";
}

// Length of the valid UTF-8 sequence at p (p < end, *p >= 0x80), or 0.
size_t utf8Len(const unsigned char* p, const unsigned char* end) {
    auto cont = [&](size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
        return p + i < end && p[i] >= lo && p[i] <= hi;
    };
    unsigned c = p[0];
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

void appendRune(std::string& out, uint32_t r) {
    if (r < 0x80) {
        out += char(r);
    } else if (r < 0x800) {
        out += char(0xC0 | (r >> 6));
        out += char(0x80 | (r & 0x3F));
    } else if (r < 0x10000) {
        out += char(0xE0 | (r >> 12));
        out += char(0x80 | ((r >> 6) & 0x3F));
        out += char(0x80 | (r & 0x3F));
    } else {
        out += char(0xF0 | (r >> 18));
        out += char(0x80 | ((r >> 12) & 0x3F));
        out += char(0x80 | ((r >> 6) & 0x3F));
        out += char(0x80 | (r & 0x3F));
    }
}

constexpr uint64_t ones = 0x0101010101010101ull;
constexpr uint64_t highs = 0x8080808080808080ull;

// True when none of the 8 bytes is a quote, a backslash, a control character or (with
// `plainOnly`) a byte of a multi-byte character.
inline bool plainWord(const char* p, bool plainOnly) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    uint64_t quote = v ^ (ones * '"');
    uint64_t slash = v ^ (ones * '\\');
    uint64_t special = ((quote - ones) & ~quote) | ((slash - ones) & ~slash) | ((v - ones * 0x20) & ~v);
    if (plainOnly) special |= v;
    return (special & highs) == 0;
}

// The high bit of each byte of the 8 at p that equals c (exactly, without carries between bytes).
inline uint64_t bytesEqual(uint64_t v, char c) {
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    uint64_t t = v ^ (ones * uint8_t(c));
    return ~(((t & low7) + low7) | t) & highs;
}

// The high bit of each of the 8 bytes at p that is not white space; the lowest set bit is the
// first such byte.
inline uint64_t nonSpace(const char* p) {
    static_assert(std::endian::native == std::endian::little);
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    uint64_t v;
    std::memcpy(&v, p, 8);
    const uint64_t above = (((v & low7) + ones * (0x80 - 0x21)) | v) & highs;  // bytes past ' '
    const uint64_t below = ~(above | bytesEqual(v, ' ')) & highs;
    if (below == 0) return above;
    // Line ends and tabs are white space too; other control bytes are not.
    return above | (below & ~(bytesEqual(v, '\n') | bytesEqual(v, '\r') | bytesEqual(v, '\t')));
}

// The gaps between a document's variables are short, mostly under a hundred bytes: compared in
// place, eight bytes a step, they cost less than a call each.
inline bool sameBytes(const char* a, const char* b, size_t n) {
    for (; n >= 8; a += 8, b += 8, n -= 8) {
        uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y) return false;
    }
    for (; n > 0; ++a, ++b, --n)
        if (*a != *b) return false;
    return true;
}

class scanner {
public:
    scanner(std::string_view in, nodeTree& t) : begin_(in.data()), p_(in.data()), end_(in.data() + in.size()), t_(t) {
        stack_.clear();
        pending_.clear();
    }

    util::Status run() {
        if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;  // a byte order mark
        if (!scanAll()) return util::fail(syntaxErr_);
        if (!typeErr_.empty()) return util::fail(typeErr_);
        if (end_ - begin_ < UINT32_MAX) t_.skeleton.append(begin_ + skeletonFrom_, size_t(end_ - begin_) - skeletonFrom_);
        return {};
    }

    // Reads the document as the last one with other values: the bytes between the
    // variables must be those of the skeleton, and every variable is read again (a node's
    // value) or checked (anything else). The other texts are left as they are. False,
    // with the values half done, when anything else differs or a string is not valid: the
    // caller then decodes the document from the start.
    bool rescan() {
        const char* skeleton = t_.skeleton.data();
        size_t from = 0;
        t_.values.clear();
        field_ = fValue;
        for (const nodeTree::variable& v : t_.variables) {
            const size_t gap = v.skeletonAt - from;
            if (size_t(end_ - p_) <= gap || !sameBytes(p_, skeleton + from, gap)) return false;
            p_ += gap;
            if (v.number) {
                if ((*p_ != '-' && !isDigit(*p_)) || !number()) return false;
            } else {
                if (*p_ != '"') return false;
                if (v.node >= 0 ? !readField(v.node) : !skipString()) return false;
            }
            from = v.skeletonAt;
        }
        const size_t tail = t_.skeleton.size() - from;
        return size_t(end_ - p_) == tail && sameBytes(p_, skeleton + from, tail);
    }

private:
    const char* begin_;
    const char* p_;
    const char* end_;
    nodeTree& t_;
    std::vector<frame>& stack_ = t_.open;
    std::vector<int32_t>& pending_ = t_.pending;
    fieldId field_ = fOther;
    std::string typeErr_;  // the first member of the wrong type
    std::string syntaxErr_;
    std::string keyBuf_;
    size_t skeletonFrom_ = 0;  // where the bytes not yet copied to the skeleton start

    bool unexpectedEnd() {
        syntaxErr_ = "unexpected end of JSON input";
        return false;
    }
    bool badChar(const char* context) {
        if (p_ >= end_) return unexpectedEnd();
        syntaxErr_ = "invalid character " + quoteChar((unsigned char)*p_) + " " + context;
        return false;
    }

    // Documents come indented by many blanks: eight bytes are looked at in one step.
    void skipSpace() {
        const char* p = p_;
        if (p < end_ && (unsigned char)*p > ' ') return;  // tokens mostly follow each other directly
        while (end_ - p >= 8) {
            if (uint64_t m = nonSpace(p)) {
                p_ = p + std::countr_zero(m) / 8;
                return;
            }
            p += 8;
        }
        while (p < end_ && isSpace(*p)) ++p;
        p_ = p;
    }

    // --- what a value is for -------------------------------------------------------------

    enum class target : uint8_t { root, child, field, skip };

    target where() const {
        if (stack_.empty()) return target::root;
        switch (stack_.back().k) {
            case ctx::children: return target::child;
            case ctx::node: return field_ == fOther ? target::skip : target::field;
            default: return target::skip;
        }
    }

    static const char* fieldName(fieldId f) {
        switch (f) {
            case fText: return "Text";
            case fValue: return "Value";
            case fImage: return "ImageURL";
            case fSensor: return "SensorId";
            case fType: return "Type";
            default: return "Children";
        }
    }

    // Notes the first value of the wrong type; the value itself is then stepped over.
    void typeError(target t, const char* what) {
        if (!typeErr_.empty()) return;
        std::string w = std::string("json: cannot unmarshal ") + what;
        if (t == target::root) typeErr_ = w + " into a sensor node";
        else if (t == target::child) typeErr_ = w + " into a sensor node of Children";
        else typeErr_ = w + " into node field " + fieldName(field_) + " of type " + (field_ == fChildren ? "list" : "string");
    }

    // Leaves the string or number just read, which began at `start`, out of the skeleton.
    void cutOut(size_t start, int32_t node, bool isNumber = false) {
        if (end_ - begin_ >= UINT32_MAX) return;  // never read again by its variables
        t_.skeleton.append(begin_ + skeletonFrom_, start - skeletonFrom_);
        t_.variables.push_back({uint32_t(t_.skeleton.size()), node, isNumber});
        skeletonFrom_ = size_t(p_ - begin_);
    }

    int32_t newNode() {
        t_.raw.emplace_back();
        return int32_t(t_.raw.size() - 1);
    }

    bool push(ctx k, int32_t node) {
        if (stack_.size() >= maxDepth) {
            syntaxErr_ = "exceeded max depth";
            return false;
        }
        stack_.push_back({k, node, uint32_t(pending_.size())});
        return true;
    }

    void close() {
        frame f = stack_.back();
        stack_.pop_back();
        if (f.k != ctx::children) return;
        auto& n = t_.raw[size_t(f.node)];
        n.childFirst = uint32_t(t_.childIdx.size());
        n.childCount = uint32_t(pending_.size() - f.pendingStart);
        t_.childIdx.insert(t_.childIdx.end(), pending_.begin() + f.pendingStart, pending_.end());
        pending_.resize(f.pendingStart);
    }

    // --- strings ---------------------------------------------------------------------------

    // Checks the escape after a backslash at p_ and moves past it.
    bool skipEscape() {
        ++p_;
        if (p_ >= end_) return unexpectedEnd();
        char c = *p_;
        if (c == 'u') {
            ++p_;
            for (int i = 0; i < 4; ++i, ++p_) {
                if (p_ >= end_) return unexpectedEnd();
                if (hexValue(*p_) < 0) return badChar("in \\u hexadecimal character escape");
            }
            return true;
        }
        if (!std::strchr("\"\\/bfnrt", c) || c == 0) return badChar("in string escape code");
        ++p_;
        return true;
    }

    // Steps over a string; p_ is at its opening quote.
    bool skipString() {
        ++p_;
        for (;;) {
            while (end_ - p_ >= 8 && plainWord(p_, false)) p_ += 8;
            if (p_ >= end_) return unexpectedEnd();
            unsigned char c = *p_;
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c == '\\') {
                if (!skipEscape()) return false;
            } else if (c < 0x20) {
                return badChar("in string literal");
            } else {
                ++p_;
            }
        }
    }

    uint32_t hex4(const char* s) const {
        uint32_t r = 0;
        for (int i = 0; i < 4; ++i) r = r * 16 + uint32_t(hexValue(s[i]));
        return r;
    }

    // Decodes a string onto the end of `out`; p_ is at its opening quote.
    bool readString(std::string& out) {
        ++p_;
        for (;;) {
            const char* run = p_;
            while (end_ - p_ >= 8 && plainWord(p_, true)) p_ += 8;
            while (p_ < end_ && (unsigned char)*p_ >= 0x20 && (unsigned char)*p_ < 0x80 && *p_ != '"' && *p_ != '\\') ++p_;
            out.append(run, size_t(p_ - run));
            if (p_ >= end_) return unexpectedEnd();
            unsigned char c = *p_;
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20) return badChar("in string literal");
            if (c >= 0x80) {
                size_t n = utf8Len((const unsigned char*)p_, (const unsigned char*)end_);
                if (n == 0) {
                    out += "\xEF\xBF\xBD";
                    ++p_;
                } else {
                    out.append(p_, n);
                    p_ += n;
                }
                continue;
            }
            const char* esc = p_;
            if (!skipEscape()) return false;
            switch (esc[1]) {
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    uint32_t r = hex4(esc + 2);
                    if (r >= 0xD800 && r < 0xDC00) {
                        // A pair of escapes makes one character outside the basic plane.
                        if (end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u' && hexValue(p_[2]) >= 0 && hexValue(p_[3]) >= 0 &&
                            hexValue(p_[4]) >= 0 && hexValue(p_[5]) >= 0) {
                            uint32_t lo = hex4(p_ + 2);
                            if (lo >= 0xDC00 && lo < 0xE000) {
                                r = 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00);
                                p_ += 6;
                                appendRune(out, r);
                                break;
                            }
                        }
                        r = 0xFFFD;
                    } else if (r >= 0xDC00 && r < 0xE000) {
                        r = 0xFFFD;
                    }
                    appendRune(out, r);
                    break;
                }
                default: out += esc[1]; break;  // '"', '\\', '/'
            }
        }
    }

    bool readField(int32_t node) {
        std::string& arena = field_ == fValue ? t_.values : t_.arena;
        uint32_t off = uint32_t(arena.size());
        if (!readString(arena)) return false;
        nodeTree::span32 s{off, uint32_t(arena.size() - off)};
        auto& n = t_.raw[size_t(node)];
        switch (field_) {
            case fText: n.text = s; break;
            case fValue: n.value = s; break;
            case fImage: n.image = s; break;
            case fSensor: n.sensorId = s; break;
            case fType: n.type = s; break;
            default: break;
        }
        return true;
    }

    // Member names match without regard to case, as the monitor's other clients read them.
    static fieldId fieldOf(std::string_view k) {
        switch (k.size()) {
            case 4:
                if (equalsFold(k, "text")) return fText;
                if (equalsFold(k, "type")) return fType;
                break;
            case 5: if (equalsFold(k, "value")) return fValue; break;
            case 8:
                if (equalsFold(k, "imageurl")) return fImage;
                if (equalsFold(k, "sensorid")) return fSensor;
                if (equalsFold(k, "children")) return fChildren;
                break;
        }
        return fOther;
    }

    bool readKey() {
        if (p_ >= end_ || *p_ != '"') return badChar("looking for beginning of object key string");
        if (stack_.back().k != ctx::node) return skipString();
        // Plain keys are compared in place; escaped ones are decoded first.
        const char* start = p_ + 1;
        const char* q = start;
        while (end_ - q >= 8 && plainWord(q, false)) q += 8;
        while (q < end_ && *q != '"' && *q != '\\' && (unsigned char)*q >= 0x20) ++q;
        if (q < end_ && *q == '"') {
            field_ = fieldOf(std::string_view(start, size_t(q - start)));
            p_ = q + 1;
            return true;
        }
        keyBuf_.clear();
        if (!readString(keyBuf_)) return false;
        field_ = fieldOf(keyBuf_);
        return true;
    }

    // --- scalars ---------------------------------------------------------------------------

    bool literal(const char* word) {
        for (const char* w = word; *w; ++w, ++p_) {
            if (p_ >= end_) return unexpectedEnd();
            if (*p_ != *w) {
                std::string ctxText = std::string("in literal ") + word + " (expecting " + quoteChar((unsigned char)*w) + ")";
                return badChar(ctxText.c_str());
            }
        }
        return true;
    }

    bool number() {
        if (*p_ == '-') {
            ++p_;
            if (p_ >= end_) return unexpectedEnd();
        }
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (p_ < end_ && isDigit(*p_)) ++p_;
        } else {
            return badChar("in numeric literal");
        }
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (p_ >= end_) return unexpectedEnd();
            if (!isDigit(*p_)) return badChar("after decimal point in numeric literal");
            while (p_ < end_ && isDigit(*p_)) ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ >= end_) return unexpectedEnd();
            if (!isDigit(*p_)) return badChar("in exponent of numeric literal");
            while (p_ < end_ && isDigit(*p_)) ++p_;
        }
        return true;
    }

    void scalarFor(target t, const char* what) {
        if (t == target::root || t == target::child || t == target::field) typeError(t, what);
    }

    void nullFor(target t) {
        if (t == target::child) pending_.push_back(-1);
        // A null member leaves its field as it was; null children mean no children.
        else if (t == target::field && field_ == fChildren) t_.raw[size_t(stack_.back().node)].childCount = 0;
    }

    // --- the document ----------------------------------------------------------------------

    // Reads one value; containers are opened and left to the main loop. Returns false on a
    // syntax error; sets `opened` when a container was opened.
    bool value(bool& opened) {
        opened = false;
        skipSpace();
        if (p_ >= end_) return unexpectedEnd();
        target t = where();
        switch (*p_) {
            case '{': {
                ++p_;
                opened = true;
                if (t == target::root) return push(ctx::node, newNode());
                if (t == target::child) {
                    int32_t idx = newNode();
                    pending_.push_back(idx);
                    return push(ctx::node, idx);
                }
                if (t == target::field) typeError(t, "object");
                return push(ctx::skipObj, -1);
            }
            case '[': {
                ++p_;
                opened = true;
                if (t == target::field && field_ == fChildren) {
                    int32_t n = stack_.back().node;
                    t_.raw[size_t(n)].childCount = 0;  // a repeated member replaces the earlier list
                    return push(ctx::children, n);
                }
                if (t != target::skip) typeError(t, "array");
                return push(ctx::skipArr, -1);
            }
            case '"': {
                const size_t start = size_t(p_ - begin_);
                if (t == target::field && field_ != fChildren) {
                    const int32_t n = stack_.back().node;
                    if (!readField(n)) return false;
                    // Captions, icons, ids and kinds stay in the skeleton: when they change,
                    // the next document is read whole.
                    if (field_ == fValue) cutOut(start, n);
                } else {
                    if (t != target::skip) typeError(t, "string");
                    if (!skipString()) return false;
                    cutOut(start, -1);
                }
                return true;
            }
            case 't':
                scalarFor(t, "bool");
                return literal("true");
            case 'f':
                scalarFor(t, "bool");
                return literal("false");
            case 'n':
                nullFor(t);
                return literal("null");
            default:
                if (*p_ == '-' || isDigit(*p_)) {
                    scalarFor(t, "number");
                    const size_t start = size_t(p_ - begin_);
                    if (!number()) return false;
                    cutOut(start, -1, true);
                    return true;
                }
                return badChar("looking for beginning of value");
        }
    }

    bool scanAll() {
        enum class step { value, key, after } next = step::value;
        for (;;) {
            switch (next) {
                case step::value: {
                    bool opened;
                    if (!value(opened)) return false;
                    if (!opened) {
                        next = step::after;
                        break;
                    }
                    skipSpace();
                    char closer = isObject(stack_.back().k) ? '}' : ']';
                    if (p_ < end_ && *p_ == closer) {
                        ++p_;
                        close();
                        next = step::after;
                    } else {
                        next = isObject(stack_.back().k) ? step::key : step::value;
                    }
                    break;
                }
                case step::key:
                    if (!readKey()) return false;
                    skipSpace();
                    if (p_ >= end_ || *p_ != ':') return badChar("after object key");
                    ++p_;
                    next = step::value;
                    break;
                case step::after: {
                    skipSpace();
                    if (stack_.empty()) {
                        if (p_ < end_) return badChar("after top-level value");
                        return true;
                    }
                    bool obj = isObject(stack_.back().k);
                    if (p_ < end_ && *p_ == ',') {
                        ++p_;
                        skipSpace();
                        next = obj ? step::key : step::value;
                    } else if (p_ < end_ && *p_ == (obj ? '}' : ']')) {
                        ++p_;
                        close();
                    } else {
                        return badChar(obj ? "after object key:value pair" : "after array element");
                    }
                    break;
                }
            }
        }
    }
};

}  // namespace

const node& nodeTree::root() const {
    static const node empty;
    return nodes.empty() ? empty : nodes.front();
}

namespace {

// Hands out views into the complete arenas and lists.
void finish(nodeTree& t) {
    t.childPtr.resize(t.childIdx.size());
    t.nodes.resize(t.raw.size());
    for (size_t i = 0; i < t.childIdx.size(); ++i)
        t.childPtr[i] = t.childIdx[i] < 0 ? nullptr : &t.nodes[size_t(t.childIdx[i])];
    std::string_view a(t.arena), v(t.values);
    t.leaves = 0;
    for (size_t i = 0; i < t.raw.size(); ++i) {
        const auto& r = t.raw[i];
        node& n = t.nodes[i];
        n.Text = a.substr(r.text.off, r.text.len);
        n.Value = v.substr(r.value.off, r.value.len);
        n.ImageURL = a.substr(r.image.off, r.image.len);
        n.SensorId = a.substr(r.sensorId.off, r.sensorId.len);
        n.Type = a.substr(r.type.off, r.type.len);
        n.Children = std::span<const node* const>(t.childPtr.data() + r.childFirst, r.childCount);
        if (r.childCount == 0) ++t.leaves;
    }
}

// After a document that differed only in values: the values are handed out again, the
// rest is as it was.
void finishValues(nodeTree& t) {
    std::string_view v(t.values);
    for (const nodeTree::variable& var : t.variables) {
        if (var.node < 0) continue;
        const auto& r = t.raw[size_t(var.node)].value;
        t.nodes[size_t(var.node)].Value = v.substr(r.off, r.len);
    }
}

}  // namespace

util::Status decodeTree(std::string_view bytes, nodeTree& t) {
    if (t.reusable && bytes.size() < UINT32_MAX && scanner(bytes, t).rescan()) {
        finishValues(t);
        return {};
    }
    ++t.shape;
    t.reusable = false;
    t.arena.clear();
    t.values.clear();
    t.raw.clear();
    t.childIdx.clear();
    t.nodes.clear();
    t.childPtr.clear();
    t.skeleton.clear();
    t.variables.clear();
    t.leaves = 0;
    t.arena.reserve(bytes.size() / 2);
    t.raw.reserve(bytes.size() / 128 + 4);
    t.skeleton.reserve(bytes.size());
    t.variables.reserve(bytes.size() / 64 + 4);
    if (auto st = scanner(bytes, t).run(); !st) return st;
    // Offsets are kept in 32 bits: a larger document is read whole every time.
    t.reusable = bytes.size() < UINT32_MAX;
    finish(t);
    return {};
}

}  // namespace sensors
